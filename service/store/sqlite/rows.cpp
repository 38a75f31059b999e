#include "service/store/sqlite/rows.hpp"

#include "service/crypto.hpp"

#include <algorithm>
#include <map>

namespace wrendle::service::sqlite {
Node readNode(const Statement& s) {
  return {s.text(0),         s.text(1), s.optionalText(2), s.text(3),
          s.optionalText(4), s.text(5), s.integer(6),      s.integer(7)};
}

Document readDocument(const Statement& s) {
  Document d;
  d.id = s.text(0);
  d.projectId = s.text(1);
  d.parentId = s.optionalText(2);
  d.nodeKind = s.text(3);
  d.systemRole = s.optionalText(4);
  d.title = s.text(5);
  d.status = s.text(6);
  d.sortOrder = s.integer(7);
  d.createdAt = s.integer(8);
  d.updatedAt = s.integer(9);
  d.deletedAt = s.optionalInteger(10);
  d.scanState = s.text(11);
  if (auto client = s.optionalText(12))
    d.connectorActivity = ConnectorActivity{*client, s.optionalInteger(13), s.optionalInteger(14)};
  d.contentJson = s.text(15);
  d.contentText = s.text(16);
  return d;
}

Node liveNode(const Connection& c, const std::string& accountId, const std::string& id) {
  Statement s(c, std::string("SELECT ") + kNodeColumns + " FROM documents d" + kOwnedLive);
  s.bind(1, id).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No document " + id));
  return readNode(s);
}

Document liveDocument(const Connection& c, const std::string& accountId, const std::string& id) {
  Statement s(c, std::string("SELECT ") + kDocumentColumns + " FROM documents d" + kOwnedLive);
  s.bind(1, id).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No document " + id));
  return readDocument(s);
}

void requireLiveProject(const Connection& c, const std::string& accountId,
                        const std::string& projectId) {
  Statement s(c, "SELECT 1 FROM projects WHERE id = ?1 AND account_id = ?2 AND deleted_at IS NULL");
  s.bind(1, projectId).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No project " + projectId));
}

// The project's live nodes in sibling order.
std::vector<Node> liveNodes(const Connection& c, const std::string& projectId) {
  Statement s(c, std::string("SELECT ") + kNodeColumns +
                     " FROM documents d WHERE d.project_id = ?1 AND d.deleted_at IS NULL"
                     " ORDER BY d.sort_order, d.created_at, d.id");
  s.bind(1, projectId);
  std::vector<Node> nodes;
  while (s.step())
    nodes.push_back(readNode(s));
  return nodes;
}

int64_t nextSortOrder(const Connection& c, const std::string& projectId,
                      const std::optional<std::string>& parentId) {
  Statement s(c, "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM documents"
                 " WHERE project_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL");
  s.bind(1, projectId).bind(2, parentId);
  s.step();
  return s.integer(0);
}

void insertDocument(const Connection& c, const Document& d) {
  Statement s(c, "INSERT INTO documents (id, project_id, parent_id, node_kind, system_role, title,"
                 " status, sort_order, created_at, updated_at, scan_state, content_json,"
                 " content_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  s.bind(1, d.id).bind(2, d.projectId).bind(3, d.parentId).bind(4, d.nodeKind);
  s.bind(5, d.systemRole).bind(6, d.title).bind(7, d.status).bind(8, d.sortOrder);
  s.bind(9, d.createdAt).bind(10, d.updatedAt).bind(11, d.scanState).bind(12, d.contentJson);
  s.bind(13, d.contentText);
  s.run();
}

void insertVersion(const Connection& c, const std::string& documentId, const std::string& kind,
                   const std::string& summary, const std::string& contentJson,
                   const std::string& contentText, int64_t now, VersionInfo* out) {
  VersionInfo v{newId("v_"), documentId, kind, summary, now, countWords(contentText)};
  Statement s(c, "INSERT INTO versions (id, document_id, kind, summary, word_count, created_at,"
                 " content_json, content_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  s.bind(1, v.id).bind(2, documentId).bind(3, kind).bind(4, summary).bind(5, v.wordCount);
  s.bind(6, now).bind(7, contentJson).bind(8, contentText);
  s.run();
  if (out)
    *out = v;
}

// Fills `versions` and `versionCount` of `docs` for the versions selected by `scope`, a
// condition on `document_id` with one parameter bound to `scopeArg`.
void attachVersions(const Connection& c, std::vector<Document>& docs, const std::string& scope,
                    const std::string& scopeArg) {
  std::map<std::string, Document*> byId;
  for (auto& d : docs)
    byId[d.id] = &d;
  Statement counts(c, "SELECT document_id, COUNT(*) FROM versions WHERE " + scope +
                          " GROUP BY document_id");
  counts.bind(1, scopeArg);
  while (counts.step())
    if (auto it = byId.find(counts.text(0)); it != byId.end())
      it->second->versionCount = counts.integer(1);
  Statement recent(c, "SELECT id, document_id, kind, summary, created_at, word_count FROM ("
                      " SELECT id, document_id, kind, summary, created_at, word_count,"
                      " ROW_NUMBER() OVER (PARTITION BY document_id ORDER BY created_at DESC,"
                      " rowid DESC) AS rn FROM versions WHERE " +
                          scope + ") WHERE rn <= " + std::to_string(kRecentVersions) +
                          " ORDER BY document_id, rn");
  recent.bind(1, scopeArg);
  while (recent.step())
    if (auto it = byId.find(recent.text(1)); it != byId.end())
      it->second->versions.push_back({recent.text(0), recent.text(1), recent.text(2),
                                      recent.text(3), recent.integer(4), recent.integer(5)});
}

Annotation readAnnotation(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.integer(3), s.integer(4),
          s.text(5), s.text(6), s.text(7), s.integer(8)};
}

// Deletes what was trashed before `cutoff`; answers how many trashed items (projects and
// trashed roots) went.
int64_t purgeBefore(const Connection& c, int64_t cutoff) {
  Statement roots(c, "DELETE FROM documents WHERE trash_root = id AND deleted_at < ?1");
  roots.bind(1, cutoff).run();
  int64_t removed = c.changes();
  Statement rest(c, "DELETE FROM documents WHERE trash_root IS NOT NULL AND deleted_at < ?1");
  rest.bind(1, cutoff).run();
  Statement projects(c, "DELETE FROM projects WHERE deleted_at IS NOT NULL AND deleted_at < ?1");
  projects.bind(1, cutoff).run();
  return removed + c.changes();
}

std::vector<Project> loadProjectsIn(const Connection& c, const std::string& accountId,
                                    const std::optional<std::string>& projectId) {
  Statement s(c, "SELECT id, name, kind, language, is_sample, sort_order, created_at, updated_at"
                 " FROM projects WHERE account_id = ?1 AND deleted_at IS NULL"
                 " AND (?2 IS NULL OR id = ?2) ORDER BY sort_order, created_at, id");
  s.bind(1, accountId).bind(2, projectId);
  std::vector<Project> projects;
  while (s.step()) {
    Project p;
    p.id = s.text(0);
    p.name = s.text(1);
    p.kind = s.text(2);
    p.language = s.text(3);
    p.isSample = s.integer(4) != 0;
    p.sortOrder = s.integer(5);
    p.createdAt = s.integer(6);
    p.updatedAt = s.integer(7);
    projects.push_back(std::move(p));
  }
  for (auto& p : projects) {
    Statement docs(c, std::string("SELECT ") + kDocumentColumns +
                          " FROM documents d WHERE d.project_id = ?1 AND d.deleted_at IS NULL"
                          " ORDER BY d.sort_order, d.created_at, d.id");
    docs.bind(1, p.id);
    while (docs.step())
      p.documents.push_back(readDocument(docs));
    attachVersions(c, p.documents,
                   "document_id IN (SELECT id FROM documents WHERE project_id = ?1"
                   " AND deleted_at IS NULL)",
                   p.id);
    Statement notes(c, std::string("SELECT ") + kAnnotationColumns +
                           " FROM annotations a JOIN documents d ON d.id = a.document_id"
                           " WHERE d.project_id = ?1 AND d.deleted_at IS NULL"
                           " ORDER BY a.created_at, a.rowid");
    notes.bind(1, p.id);
    while (notes.step())
      p.annotations.push_back(readAnnotation(notes));
  }
  return projects;
}

} // namespace wrendle::service::sqlite
