#include "service/pg/rows.hpp"

#include <map>

namespace wrendle::service::pg {

Node readNode(const Rows& r, int i) {
  return {r.text(i, 0),         r.text(i, 1), r.optionalText(i, 2), r.text(i, 3),
          r.optionalText(i, 4), r.text(i, 5), r.integer(i, 6),      r.integer(i, 7)};
}

Document readDocument(const Rows& r, int i) {
  Document d;
  d.id = r.text(i, 0);
  d.projectId = r.text(i, 1);
  d.parentId = r.optionalText(i, 2);
  d.nodeKind = r.text(i, 3);
  d.systemRole = r.optionalText(i, 4);
  d.title = r.text(i, 5);
  d.status = r.text(i, 6);
  d.sortOrder = r.integer(i, 7);
  d.createdAt = r.integer(i, 8);
  d.updatedAt = r.integer(i, 9);
  d.deletedAt = r.optionalInteger(i, 10);
  d.scanState = r.text(i, 11);
  if (auto client = r.optionalText(i, 12))
    d.connectorActivity =
        ConnectorActivity{*client, r.optionalInteger(i, 13), r.optionalInteger(i, 14)};
  d.contentJson = r.text(i, 15);
  d.contentText = r.text(i, 16);
  return d;
}

Annotation readAnnotation(const Rows& r, int i) {
  return {r.text(i, 0), r.text(i, 1), r.text(i, 2), r.integer(i, 3), r.integer(i, 4),
          r.text(i, 5), r.text(i, 6), r.text(i, 7), r.integer(i, 8)};
}

VersionInfo readVersionInfo(const Rows& r, int i) {
  return {r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.integer(i, 4), r.integer(i, 5)};
}

Node liveNode(Connection& c, const std::string& accountId, const std::string& id) {
  const Rows r = c.exec(std::string("SELECT ") + kNodeColumns + " FROM documents d" + kOwnedLive,
                        {id, accountId});
  if (r.empty())
    raise(Error::notFound("No document " + id));
  return readNode(r, 0);
}

Document liveDocument(Connection& c, const std::string& accountId, const std::string& id,
                      bool forUpdate) {
  const Rows r = c.exec(std::string("SELECT ") + kDocumentColumns + " FROM documents d" +
                            kOwnedLive + (forUpdate ? " FOR UPDATE OF d" : ""),
                        {id, accountId});
  if (r.empty())
    raise(Error::notFound("No document " + id));
  return readDocument(r, 0);
}

void requireLiveProject(Connection& c, const std::string& accountId, const std::string& projectId) {
  const Rows r =
      c.exec("SELECT 1 FROM projects WHERE id = $1 AND account_id = $2 AND deleted_at IS NULL",
             {projectId, accountId});
  if (r.empty())
    raise(Error::notFound("No project " + projectId));
}

std::vector<Node> liveNodes(Connection& c, const std::string& projectId) {
  const Rows r = c.exec(std::string("SELECT ") + kNodeColumns +
                            " FROM documents d WHERE d.project_id = $1 AND d.deleted_at IS NULL"
                            " ORDER BY d.sort_order, d.created_at, d.id",
                        {projectId});
  std::vector<Node> nodes;
  for (int i = 0; i < r.size(); ++i)
    nodes.push_back(readNode(r, i));
  return nodes;
}

int64_t nextSortOrder(Connection& c, const std::string& projectId,
                      const std::optional<std::string>& parentId) {
  return c
      .exec("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM documents WHERE project_id = $1"
            " AND parent_id IS NOT DISTINCT FROM $2::text AND deleted_at IS NULL",
            {projectId, parentId})
      .integer(0, 0);
}

void insertDocument(Connection& c, const Document& d) {
  c.exec("INSERT INTO documents (id, project_id, parent_id, node_kind, system_role, title,"
         " status, sort_order, created_at, updated_at, scan_state, content_json, content_text)"
         " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
         {d.id, d.projectId, d.parentId, d.nodeKind, d.systemRole, d.title, d.status, d.sortOrder,
          d.createdAt, d.updatedAt, d.scanState, d.contentJson, d.contentText});
}

VersionInfo insertVersion(Connection& c, const std::string& documentId, const std::string& kind,
                          const std::string& summary, const std::string& contentJson,
                          const std::string& contentText, int64_t now) {
  VersionInfo v{newId("v_"), documentId, kind, summary, now, countWords(contentText)};
  c.exec("INSERT INTO versions (id, document_id, kind, summary, word_count, created_at,"
         " content_json, content_text) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
         {v.id, documentId, kind, summary, v.wordCount, now, contentJson, contentText});
  return v;
}

void attachVersions(Connection& c, std::vector<Document>& docs, const std::string& scope,
                    const std::string& scopeArg) {
  std::map<std::string, Document*> byId;
  for (auto& d : docs)
    byId[d.id] = &d;
  const Rows counts =
      c.exec("SELECT document_id, COUNT(*) FROM versions WHERE " + scope + " GROUP BY document_id",
             {scopeArg});
  for (int i = 0; i < counts.size(); ++i)
    if (auto it = byId.find(counts.text(i, 0)); it != byId.end())
      it->second->versionCount = counts.integer(i, 1);
  const Rows recent =
      c.exec("SELECT id, document_id, kind, summary, created_at, word_count FROM ("
             " SELECT id, document_id, kind, summary, created_at, word_count,"
             " ROW_NUMBER() OVER (PARTITION BY document_id ORDER BY created_at DESC, seq DESC)"
             " AS rn FROM versions WHERE " +
                 scope + ") AS ranked WHERE rn <= " + std::to_string(kRecentVersions) +
                 " ORDER BY document_id, rn",
             {scopeArg});
  for (int i = 0; i < recent.size(); ++i)
    if (auto it = byId.find(recent.text(i, 1)); it != byId.end())
      it->second->versions.push_back(readVersionInfo(recent, i));
}

std::vector<Project> loadProjectsIn(Connection& c, const std::string& accountId,
                                    const std::optional<std::string>& projectId) {
  const Rows r =
      c.exec("SELECT id, name, kind, language, is_sample, sort_order, created_at, updated_at"
             " FROM projects WHERE account_id = $1 AND deleted_at IS NULL"
             " AND ($2::text IS NULL OR id = $2::text) ORDER BY sort_order, created_at, id",
             {accountId, projectId});
  std::vector<Project> projects;
  for (int i = 0; i < r.size(); ++i) {
    Project p;
    p.id = r.text(i, 0);
    p.name = r.text(i, 1);
    p.kind = r.text(i, 2);
    p.language = r.text(i, 3);
    p.isSample = r.integer(i, 4) != 0;
    p.sortOrder = r.integer(i, 5);
    p.createdAt = r.integer(i, 6);
    p.updatedAt = r.integer(i, 7);
    projects.push_back(std::move(p));
  }
  for (auto& p : projects) {
    const Rows docs = c.exec(std::string("SELECT ") + kDocumentColumns +
                                 " FROM documents d WHERE d.project_id = $1 AND"
                                 " d.deleted_at IS NULL ORDER BY d.sort_order, d.created_at, d.id",
                             {p.id});
    for (int i = 0; i < docs.size(); ++i)
      p.documents.push_back(readDocument(docs, i));
    attachVersions(c, p.documents,
                   "document_id IN (SELECT id FROM documents WHERE project_id = $1"
                   " AND deleted_at IS NULL)",
                   p.id);
    const Rows notes = c.exec(std::string("SELECT ") + kAnnotationColumns +
                                  " FROM annotations a JOIN documents d ON d.id = a.document_id"
                                  " WHERE d.project_id = $1 AND d.deleted_at IS NULL"
                                  " ORDER BY a.created_at, a.seq",
                              {p.id});
    for (int i = 0; i < notes.size(); ++i)
      p.annotations.push_back(readAnnotation(notes, i));
  }
  return projects;
}

int64_t purgeBefore(Connection& c, int64_t cutoff) {
  const int64_t roots =
      c.exec("DELETE FROM documents WHERE trash_root = id AND deleted_at < $1", {cutoff})
          .affected();
  c.exec("DELETE FROM documents WHERE trash_root IS NOT NULL AND deleted_at < $1", {cutoff});
  const int64_t projects =
      c.exec("DELETE FROM projects WHERE deleted_at IS NOT NULL AND deleted_at < $1", {cutoff})
          .affected();
  return roots + projects;
}

} // namespace wrendle::service::pg
