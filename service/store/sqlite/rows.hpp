// Internal to the SQLite stores: the row readers, ownership checks and tree helpers the
// per-resource stores share. Everything here runs inside a transaction of Database and raises
// (sqlite::raise) a NotFound or Invalid refusal, which rolls that transaction back.
#pragma once

#include "service/store/records.hpp"
#include "service/store/sqlite/connection.hpp"
#include "service/store/sqlite/database.hpp"

#include <map>
#include <string_view>
#include <unordered_map>

namespace wrendle::service::sqlite {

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
// The condition that a document (?1) is live and belongs to the account (?2).
inline constexpr const char* kOwnedLive =
    " JOIN projects p ON p.id = d.project_id WHERE d.id = ?1 AND p.account_id = ?2"
    " AND p.deleted_at IS NULL AND d.deleted_at IS NULL";
inline constexpr const char* kAnnotationColumns =
    "a.id, a.document_id, d.project_id, a.range_from, a.range_to, a.quote, a.body, a.state, "
    "a.created_at";

// A fresh id: `prefix` and 12 random URL-safe characters.
std::string newId(const char* prefix);
bool isBriefTitle(const std::string& title);
// Words as the editor counts them (content/counting.hpp).
int64_t countWords(std::string_view text);
bool isBlank(std::string_view text);
// The scan state after the content changed to a text that is `blank` or not.
std::string scanStateAfterWrite(const std::string& previous, bool blank);

Node readNode(const Statement& s);             // columns kNodeColumns
Document readDocument(const Statement& s);     // columns kDocumentColumns
Annotation readAnnotation(const Statement& s); // columns kAnnotationColumns

// The live node or document `id` of the account; raises NotFound.
Node liveNode(const Connection& c, const std::string& accountId, const std::string& id);
Document liveDocument(const Connection& c, const std::string& accountId, const std::string& id);
void requireLiveProject(const Connection& c, const std::string& accountId,
                        const std::string& projectId);

// The project's live nodes in sibling order.
std::vector<Node> liveNodes(const Connection& c, const std::string& projectId);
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
int64_t nextSortOrder(const Connection& c, const std::string& projectId,
                      const std::optional<std::string>& parentId);

void insertDocument(const Connection& c, const Document& d);
Document documentFromSeed(const NodeSeed& seed, const std::string& projectId, int64_t now);
void insertVersion(const Connection& c, const std::string& documentId, const std::string& kind,
                   const std::string& summary, const std::string& contentJson,
                   const std::string& contentText, int64_t now, VersionInfo* out = nullptr);
// Fills `versions` and `versionCount` of `docs` for the versions selected by `scope`, a
// condition on `document_id` with one parameter bound to `scopeArg`.
void attachVersions(const Connection& c, std::vector<Document>& docs, const std::string& scope,
                    const std::string& scopeArg);

// The account's live projects (or only `projectId`) with their live nodes, versions and
// annotations.
std::vector<Project> loadProjectsIn(const Connection& c, const std::string& accountId,
                                    const std::optional<std::string>& projectId);

// Deletes what was trashed before `cutoff`; answers how many trashed items (projects and
// trashed roots) went.
int64_t purgeBefore(const Connection& c, int64_t cutoff);

} // namespace wrendle::service::sqlite
