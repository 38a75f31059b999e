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
    const auto nodes = liveNodes(c, projectId);
    requireTargetFolder(nodes, seed.parentId);
    TreeIndex(nodes).requireRoomUnder(seed.parentId, 0);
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
    if (node.systemRole)
      return Error::invalid("System folders are managed from cards");
    const auto nodes = liveNodes(c, node.projectId);
    requireTargetFolder(nodes, parentId);
    const TreeIndex tree(nodes);
    if (parentId) {
      const auto blocked = tree.subtree(documentId);
      if (std::find(blocked.begin(), blocked.end(), *parentId) != blocked.end())
        return Error::invalid("A folder cannot move into itself");
    }
    if (node.parentId == parentId)
      return {};
    tree.requireRoomUnder(parentId, tree.height(documentId));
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
    const auto nodes = liveNodes(c, first.projectId);
    const TreeIndex tree(nodes);
    // The requested nodes that exist, once each, without those whose ancestor also moves.
    std::set<std::string> requested;
    for (const auto& id : documentIds) {
      if (!tree.find(id))
        return Error::notFound("No document " + id + " in this project");
      requested.insert(id);
    }
    std::vector<const Node*> moving;
    for (const auto& n : nodes) {
      if (!requested.count(n.id))
        continue;
      bool ancestorMoves = false;
      int steps = 0;
      for (const Node* a = n.parentId ? tree.find(*n.parentId) : nullptr;
           a && !ancestorMoves && steps <= static_cast<int>(nodes.size());
           a = a->parentId ? tree.find(*a->parentId) : nullptr, ++steps)
        ancestorMoves = requested.count(a->id) > 0;
      if (!ancestorMoves)
        moving.push_back(&n);
    }
    for (const Node* m : moving)
      if (m->systemRole)
        return Error::invalid("System folders are managed from cards");
    std::set<std::string> blocked;
    for (const Node* m : moving)
      for (const auto& id : tree.subtree(m->id))
        blocked.insert(id);
    std::optional<std::string> newParent = first.parentId;
    if (targetId) {
      const Node* target = tree.find(*targetId);
      if (!target)
        return Error::notFound("No document " + *targetId + " in this project");
      if (blocked.count(*targetId))
        return Error::invalid("Nodes cannot be placed before themselves or their descendants");
      newParent = target->parentId;
    }
    requireTargetFolder(nodes, newParent);
    for (const Node* m : moving)
      if (m->parentId != newParent)
        tree.requireRoomUnder(newParent, tree.height(m->id));
    // Renumber the new parent's children with the moved nodes in place, then each old parent's.
    std::set<std::optional<std::string>> parents{newParent};
    for (const Node* m : moving)
      parents.insert(m->parentId);
    Statement set(c, "UPDATE documents SET parent_id = ?2, sort_order = ?3 WHERE id = ?1");
    for (const auto& parent : parents) {
      std::vector<std::string> order;
      for (const Node* n : tree.children(parent)) {
        if (requested.count(n->id))
          continue;
        if (parent == newParent && targetId && n->id == *targetId)
          for (const Node* m : moving)
            order.push_back(m->id);
        order.push_back(n->id);
      }
      if (parent == newParent && !targetId)
        for (const Node* m : moving)
          order.push_back(m->id);
      for (size_t i = 0; i < order.size(); ++i) {
        set.bind(1, order[i]).bind(2, parent).bind(3, static_cast<int64_t>(i)).run();
        set.reset();
      }
    }
    return moving.empty() ? documentIds.front() : moving.front()->id;
  });
}

Result<void> SqliteDocumentStore::updateDocument(const std::string& accountId,
                                                 const std::string& documentId,
                                                 const DocumentPatch& patch) {
  return db_.write([&](Connection& c) -> Result<void> {
    const Node node = liveNode(c, accountId, documentId);
    if (node.systemRole && patch.title)
      return Error::invalid("System folders are managed from cards");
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
      return Error::invalid("System folders are managed from cards");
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
      return Error::invalid("System folders are managed from cards");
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
  // Outside the writer's lock: what the save's own text decides.
  const bool blank = isBlank(w.contentText);
  return db_.write([&](Connection& c) -> Result<SaveOutcome> {
    Statement s(c, "SELECT d.updated_at, d.content_saved, d.last_writer, d.title, d.scan_state,"
                   " d.last_auto_version_at, d.node_kind FROM documents d" +
                       std::string(kOwnedLive));
    s.bind(1, documentId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No document " + documentId);
    const int64_t stored = s.integer(0);
    const bool contentSaved = s.integer(1) != 0;
    SaveOutcome out;
    out.title = s.text(3);
    out.scanState = s.text(4);
    out.updatedAt = stored;
    if (s.text(6) != "document")
      return Error::invalid("Folders have no content");
    // The compare: the writer must have seen the stored version. Time zero stands for "a document
    // I just created": it matches until the first content lands, whatever updatedAt says.
    if (w.base && !(*w.base == stored || (*w.base == 0 && !contentSaved))) {
      out.ok = false;
      out.reason = *w.base < stored ? "The document was changed since this text was loaded."
                                    : "The document's version does not match.";
      out.writtenBy = s.optionalText(2);
      return out;
    }
    const int64_t now = db_.nowMs();
    const int64_t updatedAt = std::max(now, stored + 1);
    const bool connector = !w.connectorClient.empty();
    const auto lastAuto = s.optionalInteger(5);
    std::optional<int64_t> autoVersionAt = lastAuto;
    // The previous text is read only when a version of it may be due: before every connector
    // write, and with an author's save once the interval since the last automatic one is over.
    if (connector || !lastAuto || now - *lastAuto >= db_.settings().autoVersionIntervalMs) {
      Statement previous(c, "SELECT content_json, content_text FROM documents WHERE id = ?1");
      previous.bind(1, documentId).step();
      const std::string previousText = previous.text(1);
      if (!isBlank(previousText) && (connector || previousText != w.contentText)) {
        insertVersion(c, documentId, connector ? "agent" : "auto", "", previous.text(0),
                      previousText, now);
        out.autoVersionCreated = !connector;
        if (!connector)
          autoVersionAt = now;
      }
    }
    out.scanState = scanStateAfterWrite(out.scanState, blank);
    Statement u(c, "UPDATE documents SET content_json = ?2, content_text = ?3, updated_at = ?4,"
                   " content_saved = 1, last_writer = ?5, scan_state = ?6,"
                   " last_auto_version_at = ?7,"
                   " connector_client = COALESCE(?5, connector_client),"
                   " connector_write_at = CASE WHEN ?5 IS NULL THEN connector_write_at ELSE ?4 END"
                   " WHERE id = ?1");
    u.bind(1, documentId).bind(2, w.contentJson).bind(3, w.contentText).bind(4, updatedAt);
    u.bind(5, w.connectorClient.empty() ? std::nullopt : std::optional(w.connectorClient));
    u.bind(6, out.scanState).bind(7, autoVersionAt).run();
    out.ok = true;
    out.updatedAt = updatedAt;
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
