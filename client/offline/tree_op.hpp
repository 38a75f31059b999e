// TreeOp: one change to a project's tree that the service has not received yet, as the device
// store keeps it (JSON, one record per op, in the order the author made them).
//
// | `kind`           | fields                                                          |
// |------------------|-----------------------------------------------------------------|
// | `createDocument` | `localId`, `projectId`, `parentId` (id, `local:` id or null),   |
// |                  | `title` (may be absent), `at` (ISO time of the change)          |
// | `createFolder`   | the same                                                        |
// | `rename`         | `documentId`, `title`                                           |
// | `trash`          | `documentId`                                                    |
// | `moveToParent`   | `documentIds`, `parentId` (null: the top level)                 |
// | `reorder`        | `documentIds`, `targetDocumentId`                               |
//
// Every op may carry `attempts`, the refusals so far (absent means 0). At kMaxAttempts an op is
// never sent again and no longer pending, but stays in the store.
//
// A document or folder made while offline has a temporary id, "local:" + a random UUID v4; when
// its create is sent, rewriteLaterOps puts the real id in every op queued after it.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wrendle::client::offline {

inline constexpr int kMaxAttempts = 5;
inline constexpr std::string_view kTemporaryPrefix = "local:";

// createDocument and createFolder.
struct CreateNode {
  bool folder = false;
  std::string localId;
  std::string projectId;
  std::optional<std::string> parentId;
  std::optional<std::string> title;
  std::string at;
  bool operator==(const CreateNode&) const = default;
};
struct Rename {
  std::string documentId;
  std::string title;
  bool operator==(const Rename&) const = default;
};
struct Trash {
  std::string documentId;
  bool operator==(const Trash&) const = default;
};
struct MoveToParent {
  std::vector<std::string> documentIds;
  std::optional<std::string> parentId;
  bool operator==(const MoveToParent&) const = default;
};
struct Reorder {
  std::vector<std::string> documentIds;
  std::string targetDocumentId;
  bool operator==(const Reorder&) const = default;
};

struct TreeOp {
  std::variant<CreateNode, Rename, Trash, MoveToParent, Reorder> change;
  int attempts = 0;

  // The `kind` field: createDocument, createFolder, rename, trash, moveToParent, reorder.
  std::string_view kind() const;
  // Never sent again: refused kMaxAttempts times.
  bool givenUp() const { return attempts >= kMaxAttempts; }
  const CreateNode* create() const { return std::get_if<CreateNode>(&change); }
  bool operator==(const TreeOp&) const = default;
};

json toJson(const TreeOp& op);
// Fails (Invalid) on an unknown kind or a missing or mistyped field.
Result<TreeOp> treeOpFromJson(const json& j);

// An op as the store keeps it: under its auto-increment key.
struct KeyedOp {
  std::int64_t key = 0;
  TreeOp op;
  bool operator==(const KeyedOp&) const = default;
};

bool isTemporaryId(std::string_view id);
// "local:" + a random UUID (version 4).
std::string newTemporaryId();

// Replaces `from` by `to` in every id the op names (parent, document, documents, target);
// answers whether anything changed.
bool rewriteIds(TreeOp& op, std::string_view from, const std::string& to);

// Rewrites `from` to `to` in ops[begin..]; answers the indexes of the ops that changed (the
// caller stores each under its own key).
std::vector<std::size_t> rewriteLaterOps(std::vector<KeyedOp>& ops, std::size_t begin,
                                         std::string_view from, const std::string& to);

} // namespace wrendle::client::offline
