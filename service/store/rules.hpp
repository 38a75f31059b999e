// Internal to the stores: the rules every storage engine follows alike, with no database in
// them: ids, word counts and scan states, the node fields and the column lists both engines
// select, the tree walk and its limits, and new nodes from seeds. Engine code runs them inside
// its transactions; a refusal is raised (raise()) and unwinds to the engine's transaction
// boundary, which rolls back and answers its error.
#pragma once

#include "base/result.hpp"
#include "service/store/records.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wrendle::service {

// A refusal raised inside a transaction; the engine's boundary answers its error.
struct Abort {
  Error error;
};
[[noreturn]] inline void raise(Error e) {
  throw Abort{std::move(e)};
}

// The tree fields of a node, without its content.
struct Node {
  std::string id;
  std::string projectId;
  std::optional<std::string> parentId;
  std::string nodeKind;
  std::optional<std::string> systemRole;
  std::string title;
  int64_t sortOrder = 0;
  int64_t createdAt = 0;
};

inline constexpr const char* kNodeColumns =
    "d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.sort_order, "
    "d.created_at";
inline constexpr const char* kDocumentColumns =
    "d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.status, "
    "d.sort_order, d.created_at, d.updated_at, d.deleted_at, d.scan_state, d.connector_client, "
    "d.connector_read_at, d.connector_write_at, d.content_json, d.content_text";
inline constexpr const char* kAnnotationColumns =
    "a.id, a.document_id, d.project_id, a.range_from, a.range_to, a.quote, a.body, a.state, "
    "a.created_at";

// The refusal of every change to a system folder's place or name.
inline constexpr const char* kSystemFolders = "System folders are managed from cards";

// A fresh id: `prefix` and 12 random URL-safe characters.
std::string newId(const char* prefix);
bool isBriefTitle(const std::string& title);
// Words as the editor counts them (content/counting.hpp).
int64_t countWords(std::string_view text);
bool isBlank(std::string_view text);
// The scan state after the content changed to a text that is `blank` or not.
std::string scanStateAfterWrite(const std::string& previous, bool blank);

// A new node of the project made from `seed` (a fresh id, written `now`).
Document documentFromSeed(const NodeSeed& seed, const std::string& projectId, int64_t now);

// `rootId` and every node below it, parents before children.
std::vector<std::string> subtree(const std::vector<Node>& nodes, const std::string& rootId);

// How deep a project's folders may nest: far deeper than any outline an author keeps, and it
// bounds every walk up or down the tree a request makes.
constexpr int kMaxTreeDepth = 64;

// One pass over a project's live nodes, so that tree questions cost a lookup each instead of a
// scan of the whole project: find by id, the children of a folder in sibling order, depths.
class TreeIndex {
public:
  explicit TreeIndex(const std::vector<Node>& nodes);

  const Node* find(const std::string& id) const;
  // The children of `parentId` (the top level when nullopt), in sibling order.
  const std::vector<const Node*>& children(const std::optional<std::string>& parentId) const;
  // `rootId` and every node below it, parents before children.
  std::vector<std::string> subtree(const std::string& rootId) const;
  // How many folders hold the node: 0 at the top level.
  int depth(const Node& node) const;
  // How many levels lie below `id`: 0 for a node without children.
  int height(const std::string& id) const;
  // Raises Invalid when a subtree `height` levels tall would nest too deep under `parentId`.
  void requireRoomUnder(const std::optional<std::string>& parentId, int height) const;

private:
  const std::vector<Node>& nodes_;
  std::unordered_map<std::string, const Node*> byId_;
  std::map<std::optional<std::string>, std::vector<const Node*>> children_;
};
const Node* findNode(const std::vector<Node>& nodes, const std::string& id);
// Checks that `parentId` can receive nodes: absent (top level) or a live ordinary folder of the
// project.
void requireTargetFolder(const std::vector<Node>& nodes,
                         const std::optional<std::string>& parentId);

// The rules of the tree changes, over a project's live nodes in sibling order; each raises when
// the change cannot be made, and the engine then writes what they answer.
//
// A new node under `parentId`: a folder that can receive it, with room below it.
void requirePlaceForNew(const std::vector<Node>& nodes, const std::optional<std::string>& parentId);
// `node` moving into `parentId`: not a system folder, not into itself or its descendants, and
// not nesting too deep. False when it is already there (nothing to write).
bool checkMove(const std::vector<Node>& nodes, const Node& node,
               const std::optional<std::string>& parentId);

// Where a reorder puts things: for each parent whose children change, its children's new order.
struct ReorderPlan {
  std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> orders;
  std::string movedId; // the first node that moved
};
// Places `documentIds` (those whose ancestors do not move with them) before `targetId`, or at
// the end of the folder of `first` (the node of documentIds.front()).
ReorderPlan planReorder(const std::vector<Node>& nodes, const Node& first,
                        const std::vector<std::string>& documentIds,
                        const std::optional<std::string>& targetId);

// The rules of a content write, over what the document stores about its saves.
struct StoredSave {
  int64_t updatedAt = 0;
  bool contentSaved = false; // false until the first content lands
  std::optional<std::string> lastWriter;
  std::string title;
  std::string scanState;
  std::optional<int64_t> lastAutoVersionAt;
  std::string nodeKind;
};
// The answer to `w` over `stored` at `now`: refused (ok false, with the reason and who wrote
// last) when the writer did not see the stored version, else ok with the new updatedAt (always
// later than the stored one) and scan state. Raises for a folder.
SaveOutcome answerWrite(const StoredSave& stored, const ContentWrite& w, int64_t now);
// Whether a version of the text as it stood may be due before `w`, so that the engine reads it:
// before every connector write, and with an author's save once `autoVersionIntervalMs` has
// passed since the last automatic one.
bool versionMayBeDue(const StoredSave& stored, const ContentWrite& w, int64_t now,
                     int64_t autoVersionIntervalMs);
// The kind of version ("agent", "auto") to keep of `previousText` before `w`, once
// versionMayBeDue(); nullptr for none (a blank text, or an author's save that changes nothing).
const char* versionBeforeWrite(const ContentWrite& w, std::string_view previousText);
// The answer to restoring a version whose text is `restoredText` over document `d` at `now`.
SaveOutcome answerRestore(const Document& d, std::string_view restoredText, int64_t now);

} // namespace wrendle::service
