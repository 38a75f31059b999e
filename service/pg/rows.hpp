// Internal to the PostgreSQL stores: the row readers, ownership checks and queries the
// per-resource stores share, over the engine-neutral rules of store/rules.hpp. Everything here
// runs inside a transaction of pg::Database and raises a NotFound or Invalid refusal, which
// rolls that transaction back.
#pragma once

#include "service/pg/database.hpp"
#include "service/pg/pg.hpp"
#include "service/store/records.hpp"
#include "service/store/rules.hpp"

namespace wrendle::service::pg {

// The condition that a document ($1) is live and belongs to the account ($2).
inline constexpr const char* kOwnedLive =
    " JOIN projects p ON p.id = d.project_id WHERE d.id = $1 AND p.account_id = $2"
    " AND p.deleted_at IS NULL AND d.deleted_at IS NULL";

Node readNode(const Rows& r, int row);               // columns kNodeColumns
Document readDocument(const Rows& r, int row);       // columns kDocumentColumns
Annotation readAnnotation(const Rows& r, int row);   // columns kAnnotationColumns
VersionInfo readVersionInfo(const Rows& r, int row); // id, document_id, kind, summary,
                                                     // created_at, word_count

// The live node or document `id` of the account; raises NotFound. `forUpdate` locks the row
// until the transaction ends.
Node liveNode(Connection& c, const std::string& accountId, const std::string& id);
Document liveDocument(Connection& c, const std::string& accountId, const std::string& id,
                      bool forUpdate = false);
void requireLiveProject(Connection& c, const std::string& accountId, const std::string& projectId);

// The project's live nodes in sibling order.
std::vector<Node> liveNodes(Connection& c, const std::string& projectId);
int64_t nextSortOrder(Connection& c, const std::string& projectId,
                      const std::optional<std::string>& parentId);

void insertDocument(Connection& c, const Document& d);
VersionInfo insertVersion(Connection& c, const std::string& documentId, const std::string& kind,
                          const std::string& summary, const std::string& contentJson,
                          const std::string& contentText, int64_t now);
// Fills `versions` and `versionCount` of `docs` for the versions selected by `scope`, a
// condition on `document_id` with one parameter ($1) bound to `scopeArg`.
void attachVersions(Connection& c, std::vector<Document>& docs, const std::string& scope,
                    const std::string& scopeArg);

// The account's live projects (or only `projectId`) with their live nodes, versions and
// annotations.
std::vector<Project> loadProjectsIn(Connection& c, const std::string& accountId,
                                    const std::optional<std::string>& projectId);

// Deletes what was trashed before `cutoff`; answers how many trashed items (projects and
// trashed roots) went.
int64_t purgeBefore(Connection& c, int64_t cutoff);

} // namespace wrendle::service::pg
