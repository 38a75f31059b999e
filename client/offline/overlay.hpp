// The overlay: the queued tree changes laid over the workspace's projects so that the tree looks
// as the author left it while the service has not received them yet.
//
// For each project the queued ops are walked in order; those that concern it change its
// `documents` list:
//
// | op                              | effect on the project's documents                         |
// |---------------------------------|-----------------------------------------------------------|
// | createDocument / createFolder   | no node with the localId: append the synthetic document;  |
// | (op's projectId only)           | one with another contentText: take the synthetic one's    |
// |                                 | contentJson and contentText                               |
// | rename                          | the node's title, when present and different              |
// | moveToParent                    | parentId of each listed node that is present              |
// | trash                           | the node and all its descendants (by parentId) removed    |
// | reorder                         | none                                                      |
//
// A project no op changed is returned as it was, and `changed` names the ones that did, so the
// views redraw only those.
//
// The synthetic document of a create is a Document record as the service sends it: id = localId,
// nodeKind folder/document, systemRole null, title trimmed or "New folder"/"New document",
// status draft, contentJson the JSON text of the pending save's tree or of the empty document,
// contentText the pending save's text or "", sortOrder 2^53-1 (after every real node),
// deletedAt null, createdAt = updatedAt = the op's `at`, versions/intakes/writingGoals empty,
// versionCount 0, scanState unread, connectorActivity null.
#pragma once

#include "base/json.hpp"
#include "client/offline/tree_op.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wrendle::client::offline {

// Sorts after every node the service numbers (2^53 - 1, the largest exact double).
inline constexpr std::int64_t kSyntheticSortOrder = 9007199254740991;
inline constexpr std::string_view kEmptyDocument =
    R"({"type":"doc","content":[{"type":"paragraph"}]})";

// The text a pending save holds for a document.
struct SavedText {
  json contentJson;
  std::string contentText;
};

struct Overlay {
  std::vector<TreeOp> ops;           // every queued op, in key order
  std::map<std::string, json> nodes; // the synthetic document of each create, by localId
};

json syntheticDocument(const CreateNode& create, const SavedText* saved);

struct Overlaid {
  json projects;                    // the array, overlaid
  std::vector<std::string> changed; // ids of the projects the overlay changed
};

Overlaid applyOverlay(json projects, const Overlay& overlay);

} // namespace wrendle::client::offline
