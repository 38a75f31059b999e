// Changes to a project's tree applied at once, before the service confirms them: the
// optimistic move of drag and drop, the removal of a trashed node with its descendants, and the
// Library's project order. The JSON helpers write a result back into the workspace answer.
#pragma once

#include "base/json.hpp"
#include "client/workspace/model.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wrendle::client::workspace {

// Where the dragged nodes go: before a node (a reorder; the new parent is the target's), or
// into a folder (a move; nullopt: the top level).
struct MoveTarget {
  enum class Kind { Before, Into };
  Kind kind = Kind::Into;
  std::optional<std::string> id;

  static MoveTarget before(std::string targetId) { return {Kind::Before, std::move(targetId)}; }
  static MoveTarget into(std::optional<std::string> parentId) {
    return {Kind::Into, std::move(parentId)};
  }
};

// The optimistic move. The requested ids are kept when they exist, once each, and without any
// whose ancestor is also requested; nothing is left, or the first of them is a system node:
// nothing happens. The moved nodes and their descendants are blocked. Before: the target must
// exist and not be blocked. Into: a folder other than the top level must exist, be an ordinary
// folder and not be blocked. Then the old parents' and the new parent's remaining children are
// renumbered from 0, the moved nodes (in sibling order) inserted before the target or at the
// end. Answers every node of the project in the new sibling order, or nullopt when the move is
// refused or changes no node's parent nor position.
std::optional<std::vector<Node>> optimisticMove(const ProjectIndex& project,
                                                const std::vector<std::string>& ids,
                                                const MoveTarget& target);

// The node and all its descendants (depth first, the node first); empty for an unknown id.
std::vector<std::string> subtree(const ProjectIndex& project, const std::string& nodeId);

// The project record with its `documents` taking the nodes' `parentId` and `sortOrder` and
// their order (records whose id is not among the nodes keep their place after them).
json withNodes(json project, const std::vector<Node>& nodes);
// The project record without the documents whose ids are given.
json withoutNodes(json project, const std::vector<std::string>& ids);

// The Library's new order: the given ids that are projects, first, in their order, then every
// other project in its current order.
std::vector<std::string> reorderedProjectIds(const std::vector<std::string>& current,
                                             const std::vector<std::string>& given);
// The same over the `projects` list of the workspace answer.
json reorderedProjects(json projects, const std::vector<std::string>& given);

} // namespace wrendle::client::workspace
