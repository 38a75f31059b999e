// Versions and annotations on the shared PostgreSQL database (see database.hpp).
#include "service/pg/pg_store.hpp"
#include "service/pg/rows.hpp"

namespace wrendle::service {

using pg::Connection;
using pg::Rows;
using namespace pg;

namespace {

VersionContent ownedVersion(Connection& c, const std::string& accountId,
                            const std::string& versionId) {
  const Rows r = c.exec(
      "SELECT v.id, v.document_id, v.kind, v.summary, v.created_at, v.word_count, v.content_json,"
      " v.content_text FROM versions v JOIN documents d ON d.id = v.document_id"
      " JOIN projects p ON p.id = d.project_id WHERE v.id = $1 AND p.account_id = $2"
      " AND p.deleted_at IS NULL AND d.deleted_at IS NULL",
      {versionId, accountId});
  if (r.empty())
    raise(Error::notFound("No version " + versionId));
  return {readVersionInfo(r, 0), r.text(0, 6), r.text(0, 7)};
}

void requireOwnedAnnotation(Connection& c, const std::string& accountId,
                            const std::string& annotationId) {
  const Rows r = c.exec("SELECT 1 FROM annotations a JOIN documents d ON d.id = a.document_id"
                        " JOIN projects p ON p.id = d.project_id WHERE a.id = $1"
                        " AND p.account_id = $2 AND p.deleted_at IS NULL AND d.deleted_at IS NULL",
                        {annotationId, accountId});
  if (r.empty())
    raise(Error::notFound("No annotation " + annotationId));
}

} // namespace

Result<VersionInfo> PgVersionStore::createVersion(const std::string& accountId,
                                                  const std::string& documentId,
                                                  const std::string& summary) {
  return db_.write([&](Connection& c) -> Result<VersionInfo> {
    const Document d = liveDocument(c, accountId, documentId);
    if (d.nodeKind != "document")
      return Error::invalid("Folders have no versions");
    return insertVersion(c, documentId, "manual", summary, d.contentJson, d.contentText,
                         db_.nowMs());
  });
}

Result<std::vector<VersionInfo>> PgVersionStore::listVersions(const std::string& accountId,
                                                              const std::string& documentId) {
  return db_.read([&](Connection& c) -> Result<std::vector<VersionInfo>> {
    liveNode(c, accountId, documentId);
    const Rows r = c.exec("SELECT id, document_id, kind, summary, created_at, word_count"
                          " FROM versions WHERE document_id = $1"
                          " ORDER BY created_at DESC, seq DESC",
                          {documentId});
    std::vector<VersionInfo> out;
    for (int i = 0; i < r.size(); ++i)
      out.push_back(readVersionInfo(r, i));
    return out;
  });
}

Result<VersionContent> PgVersionStore::readVersion(const std::string& accountId,
                                                   const std::string& versionId) {
  return db_.read([&](Connection& c) -> Result<VersionContent> {
    return ownedVersion(c, accountId, versionId);
  });
}

Result<SaveOutcome> PgVersionStore::restoreVersion(const std::string& accountId,
                                                   const std::string& versionId) {
  return db_.write([&](Connection& c) -> Result<SaveOutcome> {
    const VersionContent v = ownedVersion(c, accountId, versionId);
    const Document d = liveDocument(c, accountId, v.info.documentId, /*forUpdate=*/true);
    const int64_t now = db_.nowMs();
    insertVersion(c, d.id, "restore", "Before restoring a version", d.contentJson, d.contentText,
                  now);
    const SaveOutcome out = answerRestore(d, v.contentText, now);
    c.exec("UPDATE documents SET content_json = $2, content_text = $3, updated_at = $4,"
           " content_saved = 1, last_writer = NULL, scan_state = $5 WHERE id = $1",
           {d.id, v.contentJson, v.contentText, out.updatedAt, out.scanState});
    return out;
  });
}

Result<Annotation> PgAnnotationStore::createAnnotation(const std::string& accountId,
                                                       const std::string& documentId,
                                                       const Annotation& annotation) {
  return db_.write([&](Connection& c) -> Result<Annotation> {
    const Node node = liveNode(c, accountId, documentId);
    Annotation a = annotation;
    a.id = newId("a_");
    a.documentId = documentId;
    a.projectId = node.projectId;
    a.createdAt = db_.nowMs();
    c.exec("INSERT INTO annotations (id, document_id, range_from, range_to, quote, body, state,"
           " created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
           {a.id, documentId, a.rangeFrom, a.rangeTo, a.quote, a.body, a.state, a.createdAt});
    return a;
  });
}

Result<void> PgAnnotationStore::updateAnnotation(const std::string& accountId,
                                                 const std::string& annotationId,
                                                 const std::optional<std::string>& body,
                                                 const std::optional<std::string>& state) {
  return db_.write([&](Connection& c) -> Result<void> {
    requireOwnedAnnotation(c, accountId, annotationId);
    c.exec("UPDATE annotations SET body = COALESCE($2, body), state = COALESCE($3, state)"
           " WHERE id = $1",
           {annotationId, body, state});
    return {};
  });
}

Result<void> PgAnnotationStore::deleteAnnotation(const std::string& accountId,
                                                 const std::string& annotationId) {
  return db_.write([&](Connection& c) -> Result<void> {
    requireOwnedAnnotation(c, accountId, annotationId);
    c.exec("DELETE FROM annotations WHERE id = $1", {annotationId});
    return {};
  });
}

} // namespace wrendle::service
