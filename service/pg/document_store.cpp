// Documents and folders on the shared PostgreSQL database (see database.hpp).
#include "service/pg/pg_store.hpp"
#include "service/pg/rows.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace wrendle::service {

using pg::Connection;
using pg::Rows;
using namespace pg;

Result<Document> PgDocumentStore::getDocument(const std::string& accountId,
                                              const std::string& documentId) {
  return db_.read([&](Connection& c) -> Result<Document> {
    std::vector<Document> one{liveDocument(c, accountId, documentId)};
    attachVersions(c, one, "document_id = $1", documentId);
    return std::move(one.front());
  });
}

Result<std::vector<Document>> PgDocumentStore::listDocuments(const std::string& accountId,
                                                             const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<Document>> {
    auto projects = loadProjectsIn(c, accountId, projectId);
    if (projects.empty())
      return Error::notFound("No project " + projectId);
    return std::move(projects.front().documents);
  });
}

Result<Document> PgDocumentStore::createDocument(const std::string& accountId,
                                                 const std::string& projectId,
                                                 const NodeSeed& seed) {
  return db_.write([&](Connection& c) -> Result<Document> {
    requireLiveProject(c, accountId, projectId);
    requirePlaceForNew(liveNodes(c, projectId), seed.parentId);
    Document d = documentFromSeed(seed, projectId, db_.nowMs());
    d.sortOrder = nextSortOrder(c, projectId, d.parentId);
    insertDocument(c, d);
    return d;
  });
}

Result<void> PgDocumentStore::moveDocument(const std::string& accountId,
                                           const std::string& documentId,
                                           const std::optional<std::string>& parentId) {
  return db_.write([&](Connection& c) -> Result<void> {
    const Node node = liveNode(c, accountId, documentId);
    if (!checkMove(liveNodes(c, node.projectId), node, parentId))
      return {};
    c.exec("UPDATE documents SET parent_id = $2, sort_order = $3 WHERE id = $1",
           {documentId, parentId, nextSortOrder(c, node.projectId, parentId)});
    return {};
  });
}

Result<std::string> PgDocumentStore::reorderDocuments(const std::string& accountId,
                                                      const std::vector<std::string>& documentIds,
                                                      const std::optional<std::string>& targetId) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    if (documentIds.empty())
      return Error::invalid("documentIds is empty");
    const Node first = liveNode(c, accountId, documentIds.front());
    const ReorderPlan plan =
        planReorder(liveNodes(c, first.projectId), first, documentIds, targetId);
    for (const auto& [parent, order] : plan.orders)
      for (size_t i = 0; i < order.size(); ++i)
        c.exec("UPDATE documents SET parent_id = $2, sort_order = $3 WHERE id = $1",
               {order[i], parent, static_cast<int64_t>(i)});
    return plan.movedId;
  });
}

Result<void> PgDocumentStore::updateDocument(const std::string& accountId,
                                             const std::string& documentId,
                                             const DocumentPatch& patch) {
  return db_.write([&](Connection& c) -> Result<void> {
    const Node node = liveNode(c, accountId, documentId);
    if (node.systemRole && patch.title)
      return Error::invalid(kSystemFolders);
    c.exec("UPDATE documents SET title = COALESCE($2, title), status = COALESCE($3, status)"
           " WHERE id = $1",
           {documentId, patch.title, patch.status});
    return {};
  });
}

Result<void> PgDocumentStore::setDocumentsStatus(const std::string& accountId,
                                                 const std::vector<std::string>& documentIds,
                                                 const std::string& status) {
  return db_.write([&](Connection& c) -> Result<void> {
    for (const auto& id : documentIds)
      liveNode(c, accountId, id);
    for (const auto& id : documentIds)
      c.exec("UPDATE documents SET status = $2 WHERE id = $1", {id, status});
    return {};
  });
}

Result<std::vector<std::string>> PgDocumentStore::trashDocument(const std::string& accountId,
                                                                const std::string& documentId) {
  return db_.write([&](Connection& c) -> Result<std::vector<std::string>> {
    const Node node = liveNode(c, accountId, documentId);
    if (node.systemRole)
      return Error::invalid(kSystemFolders);
    const auto ids = subtree(liveNodes(c, node.projectId), documentId);
    const int64_t now = db_.nowMs();
    for (const auto& id : ids)
      c.exec("UPDATE documents SET deleted_at = $2, trash_root = $3 WHERE id = $1",
             {id, now, documentId});
    return ids;
  });
}

Result<Document> PgDocumentStore::duplicateDocument(const std::string& accountId,
                                                    const std::string& documentId) {
  return db_.write([&](Connection& c) -> Result<Document> {
    const Document original = liveDocument(c, accountId, documentId);
    if (original.systemRole)
      return Error::invalid(kSystemFolders);
    const auto nodes = liveNodes(c, original.projectId);
    const int64_t now = db_.nowMs();
    // Make room right after the original.
    c.exec("UPDATE documents SET sort_order = sort_order + 1 WHERE project_id = $1"
           " AND parent_id IS NOT DISTINCT FROM $2::text AND sort_order > $3",
           {original.projectId, original.parentId, original.sortOrder});
    std::map<std::string, std::string> newIds;
    std::optional<Document> copyOfRoot;
    for (const auto& id : subtree(nodes, documentId)) {
      Document d = id == documentId ? original : liveDocument(c, accountId, id);
      newIds[id] = newId("d_");
      d.id = newIds[id];
      if (id == documentId) {
        d.title = original.title + " (copy)";
        d.sortOrder = original.sortOrder + 1;
      } else {
        d.parentId = newIds.at(*d.parentId);
      }
      d.createdAt = d.updatedAt = now;
      d.connectorActivity.reset();
      insertDocument(c, d);
      if (!isBlank(d.contentText))
        c.exec("UPDATE documents SET content_saved = 1 WHERE id = $1", {d.id});
      if (id == documentId)
        copyOfRoot = d;
    }
    return *copyOfRoot;
  });
}

Result<SaveOutcome> PgDocumentStore::writeContent(const std::string& accountId,
                                                  const std::string& documentId,
                                                  const ContentWrite& w) {
  return db_.writeLocked([&](Connection& c) -> Result<SaveOutcome> {
    // The row stays locked until commit: writers racing on one document queue here, and each
    // one after the winner reads the winner's row and compares against its updatedAt.
    const Rows s =
        c.exec("SELECT d.updated_at, d.content_saved, d.last_writer, d.title, d.scan_state,"
               " d.last_auto_version_at, d.node_kind FROM documents d" +
                   std::string(kOwnedLive) + " FOR UPDATE OF d",
               {documentId, accountId});
    if (s.empty())
      return Error::notFound("No document " + documentId);
    const StoredSave stored{s.integer(0, 0), s.integer(0, 1) != 0, s.optionalText(0, 2),
                            s.text(0, 3),    s.text(0, 4),         s.optionalInteger(0, 5),
                            s.text(0, 6)};
    const int64_t now = db_.nowMs();
    SaveOutcome out = answerWrite(stored, w, now);
    if (!out.ok)
      return out;
    std::optional<int64_t> autoVersionAt = stored.lastAutoVersionAt;
    // The previous text is read only when a version of it may be due (the row is locked).
    if (versionMayBeDue(stored, w, now, db_.settings().autoVersionIntervalMs)) {
      const Rows previous =
          c.exec("SELECT content_json, content_text FROM documents WHERE id = $1", {documentId});
      if (const char* kind = versionBeforeWrite(w, previous.text(0, 1))) {
        insertVersion(c, documentId, kind, "", previous.text(0, 0), previous.text(0, 1), now);
        out.autoVersionCreated = w.connectorClient.empty();
        if (out.autoVersionCreated)
          autoVersionAt = now;
      }
    }
    const std::optional<std::string> connector =
        w.connectorClient.empty() ? std::nullopt : std::optional(w.connectorClient);
    c.exec("UPDATE documents SET content_json = $2, content_text = $3, updated_at = $4,"
           " content_saved = 1, last_writer = $5::text, scan_state = $6,"
           " last_auto_version_at = $7, connector_client = COALESCE($5::text, connector_client),"
           " connector_write_at = CASE WHEN $5::text IS NULL THEN connector_write_at"
           " ELSE $4::bigint END WHERE id = $1",
           {documentId, w.contentJson, w.contentText, out.updatedAt, connector, out.scanState,
            autoVersionAt});
    return out;
  });
}

Result<void> PgDocumentStore::recordConnectorRead(const std::string& accountId,
                                                  const std::string& documentId,
                                                  const std::string& client) {
  return db_.write([&](Connection& c) -> Result<void> {
    liveNode(c, accountId, documentId);
    c.exec("UPDATE documents SET connector_client = $2, connector_read_at = $3 WHERE id = $1",
           {documentId, client, db_.nowMs()});
    return {};
  });
}

} // namespace wrendle::service
