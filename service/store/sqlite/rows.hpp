// Internal to the SQLite stores: the row readers, ownership checks and queries the per-resource
// stores share, over the engine-neutral rules of store/rules.hpp. Everything here runs inside a
// transaction of Database and raises a NotFound or Invalid refusal, which rolls that transaction
// back.
#pragma once

#include "service/store/records.hpp"
#include "service/store/rules.hpp"
#include "service/store/sqlite/connection.hpp"
#include "service/store/sqlite/database.hpp"

#include <map>
#include <string_view>
#include <unordered_map>

namespace wrendle::service::sqlite {

// The condition that a document (?1) is live and belongs to the account (?2).
inline constexpr const char* kOwnedLive =
    " JOIN projects p ON p.id = d.project_id WHERE d.id = ?1 AND p.account_id = ?2"
    " AND p.deleted_at IS NULL AND d.deleted_at IS NULL";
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
int64_t nextSortOrder(const Connection& c, const std::string& projectId,
                      const std::optional<std::string>& parentId);

void insertDocument(const Connection& c, const Document& d);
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
