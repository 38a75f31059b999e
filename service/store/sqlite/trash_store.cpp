#include "service/store/sqlite/trash_store.hpp"

#include "service/store/sqlite/rows.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace wrendle::service {

using sqlite::Connection;
using sqlite::Statement;
using namespace sqlite;

namespace {
constexpr const char* kOwnedTrashRoot =
    "SELECT d.project_id, d.parent_id FROM documents d JOIN projects p ON p.id = d.project_id"
    " WHERE d.id = ?1 AND p.account_id = ?2 AND p.deleted_at IS NULL AND d.trash_root = d.id";
} // namespace

Result<TrashListing> SqliteTrashStore::listTrash(const std::string& accountId) {
  return db_.write([&](Connection& c) -> Result<TrashListing> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    TrashListing out;
    Statement projects(c, "SELECT id, name, deleted_at FROM projects WHERE account_id = ?1"
                          " AND deleted_at IS NOT NULL ORDER BY deleted_at DESC, id");
    projects.bind(1, accountId);
    while (projects.step())
      out.projects.push_back({projects.text(0), projects.text(1), projects.integer(2)});
    Statement docs(c, "SELECT d.id, d.title, d.node_kind, p.name, d.deleted_at,"
                      " (SELECT COUNT(*) FROM documents i WHERE i.trash_root = d.id) - 1"
                      " FROM documents d JOIN projects p ON p.id = d.project_id"
                      " WHERE p.account_id = ?1 AND p.deleted_at IS NULL AND d.trash_root = d.id"
                      " ORDER BY d.deleted_at DESC, d.id");
    docs.bind(1, accountId);
    while (docs.step())
      out.documents.push_back({docs.text(0), docs.text(1), docs.text(2), docs.text(3),
                               docs.integer(5), docs.integer(4)});
    return out;
  });
}

Result<std::string> SqliteTrashStore::restoreDocument(const std::string& accountId,
                                                      const std::string& documentId) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    Statement s(c, kOwnedTrashRoot);
    s.bind(1, documentId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No trashed document " + documentId);
    const std::string projectId = s.text(0);
    const auto parentId = s.optionalText(1);
    Statement restore(c, "UPDATE documents SET deleted_at = NULL, trash_root = NULL"
                         " WHERE trash_root = ?1");
    restore.bind(1, documentId).run();
    // Back where it was; when that folder is gone or itself in the Trash, at the top level.
    if (parentId) {
      const auto nodes = liveNodes(c, projectId);
      const Node* parent = findNode(nodes, *parentId);
      if (!parent || parent->nodeKind != "folder") {
        Statement top(c, "UPDATE documents SET parent_id = NULL, sort_order = ?2 WHERE id = ?1");
        top.bind(1, documentId).bind(2, nextSortOrder(c, projectId, std::nullopt)).run();
      }
    }
    return documentId;
  });
}

Result<std::string> SqliteTrashStore::restoreProject(const std::string& accountId,
                                                     const std::string& projectId) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    Statement s(c, "UPDATE projects SET deleted_at = NULL WHERE id = ?1 AND account_id = ?2"
                   " AND deleted_at IS NOT NULL");
    s.bind(1, projectId).bind(2, accountId).run();
    if (c.changes() == 0)
      return Error::notFound("No trashed project " + projectId);
    return projectId;
  });
}

Result<std::string> SqliteTrashStore::deleteDocumentForever(const std::string& accountId,
                                                            const std::string& documentId) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    Statement s(c, kOwnedTrashRoot);
    s.bind(1, documentId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No trashed document " + documentId);
    Statement del(c, "DELETE FROM documents WHERE trash_root = ?1");
    del.bind(1, documentId).run();
    return documentId;
  });
}

Result<int64_t> SqliteTrashStore::emptyTrash(const std::string& accountId) {
  return db_.write([&](Connection& c) -> Result<int64_t> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    Statement roots(c, "DELETE FROM documents WHERE trash_root = id AND project_id IN"
                       " (SELECT id FROM projects WHERE account_id = ?1 AND deleted_at IS NULL)");
    roots.bind(1, accountId).run();
    int64_t removed = c.changes();
    Statement rest(c, "DELETE FROM documents WHERE trash_root IS NOT NULL AND project_id IN"
                      " (SELECT id FROM projects WHERE account_id = ?1)");
    rest.bind(1, accountId).run();
    Statement projects(c, "DELETE FROM projects WHERE account_id = ?1 AND deleted_at IS NOT NULL");
    projects.bind(1, accountId).run();
    return removed + c.changes();
  });
}

Result<int64_t> SqliteTrashStore::purgeExpiredTrash() {
  return db_.write([&](Connection& c) -> Result<int64_t> {
    return purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
  });
}

} // namespace wrendle::service
