// The workspace model: a typed index over one project as the service sends it (the `Project`
// record of the workspace answer, its `documents` list holding folders and documents alike).
// The navigator's rules read this index; they never read the JSON again.
//
// The fields of a `Document` record the index keeps:
//
// | field        | Node field   | reading                                                       |
// |--------------|--------------|---------------------------------------------------------------|
// | `id`         | `id`         | a record without a string id is skipped                       |
// | `parentId`   | `parentId`   | null or absent: the top level                                 |
// | `nodeKind`   | `folder`     | true for "folder", anything else is a document                |
// | `systemRole` | `systemRole` | characters, locations, charter, sources; null for the others  |
// | `title`      | `title`      | "" when absent                                                |
// | `status`     | `status`     | draft, canon, material; "draft" when absent                   |
// | `sortOrder`  | `sortOrder`  | integer position among siblings; 0 when absent                |
// | `createdAt`  | `createdAt`  | canonical ISO text (compared as text); "" when absent         |
//
// Sibling order: `sortOrder` ascending, ties by `createdAt` ascending, then the `documents`
// order. The Project Brief is the first top-level node titled exactly "Project Brief" or
// "Story Sketch"; a node with either title is never listed anywhere in the navigator.
#pragma once

#include "base/json.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::client::workspace {

struct Node {
  std::string id;
  std::optional<std::string> parentId;   // nullopt at the top level
  bool folder = false;                   // `nodeKind` "folder"
  std::optional<std::string> systemRole; // characters, locations, charter, sources
  std::string title;
  std::string status = "draft"; // draft, canon, material
  std::int64_t sortOrder = 0;
  std::string createdAt;

  bool isSystem() const { return systemRole.has_value(); }
  bool operator==(const Node&) const = default;
};

// The navigator icon of the Brief: final (trimmed text non-empty, status canon), draft
// (non-empty otherwise), empty, or missing (no Brief node).
enum class BriefState { Missing, Empty, Draft, Final };
std::string_view toString(BriefState state); // "missing", "empty", "draft", "final"

// One project, indexed once. Immutable after building: a change builds a new index.
class ProjectIndex {
public:
  ProjectIndex() = default;
  // From the project's fields and its nodes (in `documents` order); `briefState` as read from
  // the Brief's text and status. Builds the id lookup and the children lists.
  ProjectIndex(std::string id, std::string name, std::string kind, std::string language,
               bool isSample, std::vector<Node> nodes, BriefState briefState = BriefState::Missing);

  std::string id, name, kind;
  std::string language = "auto"; // auto, it, en, fr, es, de, pt
  bool isSample = false;
  // Card counts: `characters`, `locations`, `charterItems`, `bibliographyItems` (sources).
  std::size_t characters = 0, locations = 0, charterItems = 0, sources = 0;

  // Every node, in the project's `documents` order.
  const std::vector<Node>& nodes() const;
  // The node with this id, or null.
  const Node* find(std::string_view nodeId) const;
  // The children of a folder (nullopt: the top level), in sibling order. Empty for an unknown id.
  std::span<const Node* const> children(const std::optional<std::string>& parentId) const;
  // The Project Brief, or null.
  const Node* brief() const;
  BriefState briefState() const;
  // The number of cards behind a system folder's role (0 for an unknown role).
  std::size_t cardCount(std::string_view role) const;

private:
  struct Tables; // the nodes, the id lookup and the children lists, built once
  // Shared by the copies of one index: the tables never change once built.
  std::shared_ptr<const Tables> tables_;
};

// Reads one `Project` record. Missing or mistyped fields read as their defaults (above); never
// fails. `language` absent or null reads as "auto".
ProjectIndex indexProject(const json& project);
// Every project of the workspace answer's `projects` list, in its order (non-objects skipped).
std::vector<ProjectIndex> indexProjects(const json& projects);

// "Project Brief" or "Story Sketch", exactly.
bool isBriefTitle(std::string_view title);
// A document that is not titled as a Brief: what lists and selections may hold.
bool isListable(const Node& node);
// True when `a` comes before `b` in sibling order (sortOrder, then createdAt).
bool siblingBefore(const Node& a, const Node& b);
// The nodes stably sorted in sibling order.
std::vector<Node> sortedSiblings(std::vector<Node> nodes);

// The project view's tab a system folder opens: characters → "characters", locations →
// "locations", charter → "story-bible", sources → "bibliography"; nullopt for another role.
std::optional<std::string> tabOfRole(std::string_view role);
// True for the five project tabs: brief, characters, locations, story-bible, bibliography.
bool isProjectTab(std::string_view tab);

} // namespace wrendle::client::workspace
