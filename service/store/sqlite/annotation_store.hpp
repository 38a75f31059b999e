// Annotations on the shared SQLite database (see database.hpp).
#pragma once

#include "service/store/annotation_store.hpp"
#include "service/store/sqlite/database.hpp"

namespace wrendle::service {

class SqliteAnnotationStore final : public AnnotationStore {
public:
  explicit SqliteAnnotationStore(sqlite::Database& db) : db_(db) {}

  Result<Annotation> createAnnotation(const std::string& accountId, const std::string& documentId,
                                      const Annotation& annotation) override;
  Result<void> updateAnnotation(const std::string& accountId, const std::string& annotationId,
                                const std::optional<std::string>& body,
                                const std::optional<std::string>& state) override;
  Result<void> deleteAnnotation(const std::string& accountId,
                                const std::string& annotationId) override;

private:
  sqlite::Database& db_;
};

} // namespace wrendle::service
