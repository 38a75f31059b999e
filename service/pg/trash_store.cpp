// The Trash on the shared PostgreSQL database (see database.hpp).
#include "service/pg/pg_store.hpp"
#include "service/pg/rows.hpp"

namespace wrendle::service {

using pg::Connection;
using pg::Rows;
using namespace pg;

namespace {
constexpr const char* kOwnedTrashRoot =
    "SELECT d.project_id, d.parent_id FROM documents d JOIN projects p ON p.id = d.project_id"
    " WHERE d.id = $1 AND p.account_id = $2 AND p.deleted_at IS NULL AND d.trash_root = d.id";
} // namespace

Result<TrashListing> PgTrashStore::listTrash(const std::string& accountId) {
  return db_.write([&](Connection& c) -> Result<TrashListing> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    TrashListing out;
    const Rows projects = c.exec("SELECT id, name, deleted_at FROM projects WHERE account_id = $1"
                                 " AND deleted_at IS NOT NULL ORDER BY deleted_at DESC, id",
                                 {accountId});
    for (int i = 0; i < projects.size(); ++i)
      out.projects.push_back({projects.text(i, 0), projects.text(i, 1), projects.integer(i, 2)});
    const Rows docs =
        c.exec("SELECT d.id, d.title, d.node_kind, p.name, d.deleted_at,"
               " (SELECT COUNT(*) FROM documents i WHERE i.trash_root = d.id) - 1"
               " FROM documents d JOIN projects p ON p.id = d.project_id"
               " WHERE p.account_id = $1 AND p.deleted_at IS NULL AND d.trash_root = d.id"
               " ORDER BY d.deleted_at DESC, d.id",
               {accountId});
    for (int i = 0; i < docs.size(); ++i)
      out.documents.push_back({docs.text(i, 0), docs.text(i, 1), docs.text(i, 2), docs.text(i, 3),
                               docs.integer(i, 5), docs.integer(i, 4)});
    return out;
  });
}

Result<std::string> PgTrashStore::restoreDocument(const std::string& accountId,
                                                  const std::string& documentId) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    const Rows r = c.exec(kOwnedTrashRoot, {documentId, accountId});
    if (r.empty())
      return Error::notFound("No trashed document " + documentId);
    const std::string projectId = r.text(0, 0);
    const auto parentId = r.optionalText(0, 1);
    c.exec("UPDATE documents SET deleted_at = NULL, trash_root = NULL WHERE trash_root = $1",
           {documentId});
    // Back where it was; when that folder is gone or itself in the Trash, at the top level.
    if (parentId) {
      const auto nodes = liveNodes(c, projectId);
      const Node* parent = findNode(nodes, *parentId);
      if (!parent || parent->nodeKind != "folder")
        c.exec("UPDATE documents SET parent_id = NULL, sort_order = $2 WHERE id = $1",
               {documentId, nextSortOrder(c, projectId, std::nullopt)});
    }
    return documentId;
  });
}

Result<std::string> PgTrashStore::restoreProject(const std::string& accountId,
                                                 const std::string& projectId) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    const Rows r = c.exec("UPDATE projects SET deleted_at = NULL WHERE id = $1"
                          " AND account_id = $2 AND deleted_at IS NOT NULL",
                          {projectId, accountId});
    if (r.affected() == 0)
      return Error::notFound("No trashed project " + projectId);
    return projectId;
  });
}

Result<std::string> PgTrashStore::deleteDocumentForever(const std::string& accountId,
                                                        const std::string& documentId) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    if (c.exec(kOwnedTrashRoot, {documentId, accountId}).empty())
      return Error::notFound("No trashed document " + documentId);
    c.exec("DELETE FROM documents WHERE trash_root = $1", {documentId});
    return documentId;
  });
}

Result<int64_t> PgTrashStore::emptyTrash(const std::string& accountId) {
  return db_.write([&](Connection& c) -> Result<int64_t> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    const int64_t roots =
        c.exec("DELETE FROM documents WHERE trash_root = id AND project_id IN"
               " (SELECT id FROM projects WHERE account_id = $1 AND deleted_at IS NULL)",
               {accountId})
            .affected();
    c.exec("DELETE FROM documents WHERE trash_root IS NOT NULL AND project_id IN"
           " (SELECT id FROM projects WHERE account_id = $1)",
           {accountId});
    const int64_t projects =
        c.exec("DELETE FROM projects WHERE account_id = $1 AND deleted_at IS NOT NULL", {accountId})
            .affected();
    return roots + projects;
  });
}

Result<int64_t> PgTrashStore::purgeExpiredTrash() {
  return db_.write([&](Connection& c) -> Result<int64_t> {
    return purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
  });
}

} // namespace wrendle::service
