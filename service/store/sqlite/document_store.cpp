#include "service/store/sqlite/document_store.hpp"

#include "service/store/sqlite/rows.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace wrendle::service {

using sqlite::Connection;
using sqlite::Statement;
using namespace sqlite;

Result<Document> SqliteDocumentStore::getDocument(const std::string& accountId,
                                                  const std::string& documentId) {
  return db_.read([&](Connection& c) -> Result<Document> {
    std::vector<Document> one{liveDocument(c, accountId, documentId)};
    attachVersions(c, one, "document_id = ?1", documentId);
    return std::move(one.front());
  });
}

Result<std::vector<Document>> SqliteDocumentStore::listDocuments(const std::string& accountId,
                                                                 const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<Document>> {
    auto projects = loadProjectsIn(c, accountId, projectId);
    if (projects.empty())
      return Error::notFound("No project " + projectId);
    return std::move(projects.front().documents);
  });
}

Result<Document> SqliteDocumentStore::createDocument(const std::string& accountId,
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

Result<void> SqliteDocumentStore::moveDocument(const std::string& accountId,
                                               const std::string& documentId,
                                               const std::optional<std::string>& parentId) {
  return db_.write([&](Connection& c) -> Result<void> {
    const Node node = liveNode(c, accountId, documentId);
    if (!checkMove(liveNodes(c, node.projectId), node, parentId))
      return {};
    Statement s(c, "UPDATE documents SET parent_id = ?2, sort_order = ?3 WHERE id = ?1");
    s.bind(1, documentId).bind(2, parentId).bind(3, nextSortOrder(c, node.projectId, parentId));
    s.run();
    return {};
  });
}

Result<std::string>
SqliteDocumentStore::reorderDocuments(const std::string& accountId,
                                      const std::vector<std::string>& documentIds,
                                      const std::optional<std::string>& targetId) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    if (documentIds.empty())
      return Error::invalid("documentIds is empty");
    const Node first = liveNode(c, accountId, documentIds.front());
    const ReorderPlan plan =
        planReorder(liveNodes(c, first.projectId), first, documentIds, targetId);
    Statement set(c, "UPDATE documents SET parent_id = ?2, sort_order = ?3 WHERE id = ?1");
    for (const auto& [parent, order] : plan.orders)
      for (size_t i = 0; i < order.size(); ++i) {
        set.bind(1, order[i]).bind(2, parent).bind(3, static_cast<int64_t>(i)).run();
        set.reset();
      }
    return plan.movedId;
  });
}

Result<void> SqliteDocumentStore::updateDocument(const std::string& accountId,
                                                 const std::string& documentId,
                                                 const DocumentPatch& patch) {
  return db_.write([&](Connection& c) -> Result<void> {
    const Node node = liveNode(c, accountId, documentId);
    if (node.systemRole && patch.title)
      return Error::invalid(kSystemFolders);
    Statement s(c, "UPDATE documents SET title = COALESCE(?2, title), status = COALESCE(?3, status)"
                   " WHERE id = ?1");
    s.bind(1, documentId).bind(2, patch.title).bind(3, patch.status).run();
    return {};
  });
}

Result<void> SqliteDocumentStore::setDocumentsStatus(const std::string& accountId,
                                                     const std::vector<std::string>& documentIds,
                                                     const std::string& status) {
  return db_.write([&](Connection& c) -> Result<void> {
    for (const auto& id : documentIds)
      liveNode(c, accountId, id);
    Statement s(c, "UPDATE documents SET status = ?2 WHERE id = ?1");
    for (const auto& id : documentIds) {
      s.bind(1, id).bind(2, status).run();
      s.reset();
    }
    return {};
  });
}

Result<std::vector<std::string>> SqliteDocumentStore::trashDocument(const std::string& accountId,
                                                                    const std::string& documentId) {
  return db_.write([&](Connection& c) -> Result<std::vector<std::string>> {
    const Node node = liveNode(c, accountId, documentId);
    if (node.systemRole)
      return Error::invalid(kSystemFolders);
    const auto ids = subtree(liveNodes(c, node.projectId), documentId);
    Statement s(c, "UPDATE documents SET deleted_at = ?2, trash_root = ?3 WHERE id = ?1");
    const int64_t now = db_.nowMs();
    for (const auto& id : ids) {
      s.bind(1, id).bind(2, now).bind(3, documentId).run();
      s.reset();
    }
    return ids;
  });
}

Result<Document> SqliteDocumentStore::duplicateDocument(const std::string& accountId,
                                                        const std::string& documentId) {
  return db_.write([&](Connection& c) -> Result<Document> {
    const Document original = liveDocument(c, accountId, documentId);
    if (original.systemRole)
      return Error::invalid(kSystemFolders);
    const auto nodes = liveNodes(c, original.projectId);
    const int64_t now = db_.nowMs();
    // Make room right after the original.
    Statement shift(c, "UPDATE documents SET sort_order = sort_order + 1 WHERE project_id = ?1"
                       " AND parent_id IS ?2 AND sort_order > ?3");
    shift.bind(1, original.projectId).bind(2, original.parentId).bind(3, original.sortOrder).run();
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
      if (!isBlank(d.contentText)) {
        Statement saved(c, "UPDATE documents SET content_saved = 1 WHERE id = ?1");
        saved.bind(1, d.id).run();
      }
      if (id == documentId)
        copyOfRoot = d;
    }
    return *copyOfRoot;
  });
}

Result<SaveOutcome> SqliteDocumentStore::writeContent(const std::string& accountId,
                                                      const std::string& documentId,
                                                      const ContentWrite& w) {
  return db_.writeGrouped([&](Connection& c) -> Result<SaveOutcome> {
    Statement s(c, "SELECT d.updated_at, d.content_saved, d.last_writer, d.title, d.scan_state,"
                   " d.last_auto_version_at, d.node_kind FROM documents d" +
                       std::string(kOwnedLive));
    s.bind(1, documentId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No document " + documentId);
    const StoredSave stored{s.integer(0), s.integer(1) != 0,    s.optionalText(2), s.text(3),
                            s.text(4),    s.optionalInteger(5), s.text(6)};
    const int64_t now = db_.nowMs();
    SaveOutcome out = answerWrite(stored, w, now);
    if (!out.ok)
      return out;
    std::optional<int64_t> autoVersionAt = stored.lastAutoVersionAt;
    // The previous text is read only when a version of it may be due.
    if (versionMayBeDue(stored, w, now, db_.settings().autoVersionIntervalMs)) {
      Statement previous(c, "SELECT content_json, content_text FROM documents WHERE id = ?1");
      previous.bind(1, documentId).step();
      if (const char* kind = versionBeforeWrite(w, previous.text(1))) {
        insertVersion(c, documentId, kind, "", previous.text(0), previous.text(1), now);
        out.autoVersionCreated = w.connectorClient.empty();
        if (out.autoVersionCreated)
          autoVersionAt = now;
      }
    }
    Statement u(c, "UPDATE documents SET content_json = ?2, content_text = ?3, updated_at = ?4,"
                   " content_saved = 1, last_writer = ?5, scan_state = ?6,"
                   " last_auto_version_at = ?7,"
                   " connector_client = COALESCE(?5, connector_client),"
                   " connector_write_at = CASE WHEN ?5 IS NULL THEN connector_write_at ELSE ?4 END"
                   " WHERE id = ?1");
    u.bind(1, documentId).bind(2, w.contentJson).bind(3, w.contentText).bind(4, out.updatedAt);
    u.bind(5, w.connectorClient.empty() ? std::nullopt : std::optional(w.connectorClient));
    u.bind(6, out.scanState).bind(7, autoVersionAt).run();
    return out;
  });
}

Result<void> SqliteDocumentStore::recordConnectorRead(const std::string& accountId,
                                                      const std::string& documentId,
                                                      const std::string& client) {
  return db_.write([&](Connection& c) -> Result<void> {
    liveNode(c, accountId, documentId);
    Statement s(c, "UPDATE documents SET connector_client = ?2, connector_read_at = ?3"
                   " WHERE id = ?1");
    s.bind(1, documentId).bind(2, client).bind(3, db_.nowMs()).run();
    return {};
  });
}

} // namespace wrendle::service
