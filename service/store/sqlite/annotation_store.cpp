#include "service/store/sqlite/annotation_store.hpp"

#include "service/store/sqlite/rows.hpp"

namespace wrendle::service {

using sqlite::Connection;
using sqlite::Statement;
using namespace sqlite;

namespace {
void requireOwnedAnnotation(const Connection& c, const std::string& accountId,
                            const std::string& annotationId) {
  Statement s(c, "SELECT 1 FROM annotations a JOIN documents d ON d.id = a.document_id"
                 " JOIN projects p ON p.id = d.project_id WHERE a.id = ?1 AND p.account_id = ?2"
                 " AND p.deleted_at IS NULL AND d.deleted_at IS NULL");
  s.bind(1, annotationId).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No annotation " + annotationId));
}
} // namespace

Result<Annotation> SqliteAnnotationStore::createAnnotation(const std::string& accountId,
                                                           const std::string& documentId,
                                                           const Annotation& annotation) {
  return db_.write([&](Connection& c) -> Result<Annotation> {
    const Node node = liveNode(c, accountId, documentId);
    Annotation a = annotation;
    a.id = newId("a_");
    a.documentId = documentId;
    a.projectId = node.projectId;
    a.createdAt = db_.nowMs();
    Statement s(c, "INSERT INTO annotations (id, document_id, range_from, range_to, quote, body,"
                   " state, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, a.id).bind(2, documentId).bind(3, a.rangeFrom).bind(4, a.rangeTo).bind(5, a.quote);
    s.bind(6, a.body).bind(7, a.state).bind(8, a.createdAt).run();
    return a;
  });
}

Result<void> SqliteAnnotationStore::updateAnnotation(const std::string& accountId,
                                                     const std::string& annotationId,
                                                     const std::optional<std::string>& body,
                                                     const std::optional<std::string>& state) {
  return db_.write([&](Connection& c) -> Result<void> {
    requireOwnedAnnotation(c, accountId, annotationId);
    Statement s(c, "UPDATE annotations SET body = COALESCE(?2, body), state = COALESCE(?3, state)"
                   " WHERE id = ?1");
    s.bind(1, annotationId).bind(2, body).bind(3, state).run();
    return {};
  });
}

Result<void> SqliteAnnotationStore::deleteAnnotation(const std::string& accountId,
                                                     const std::string& annotationId) {
  return db_.write([&](Connection& c) -> Result<void> {
    requireOwnedAnnotation(c, accountId, annotationId);
    Statement s(c, "DELETE FROM annotations WHERE id = ?1");
    s.bind(1, annotationId).run();
    return {};
  });
}

} // namespace wrendle::service
