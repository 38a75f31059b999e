// Annotations (hidden notes on a text range). Every operation is one transaction scoped to an
// account.
#pragma once

#include "base/result.hpp"
#include "service/store/records.hpp"

namespace wrendle::service {

class AnnotationStore {
public:
  virtual ~AnnotationStore() = default;

  virtual Result<Annotation> createAnnotation(const std::string& accountId,
                                              const std::string& documentId,
                                              const Annotation& annotation) = 0;
  virtual Result<void> updateAnnotation(const std::string& accountId,
                                        const std::string& annotationId,
                                        const std::optional<std::string>& body,
                                        const std::optional<std::string>& state) = 0;
  virtual Result<void> deleteAnnotation(const std::string& accountId,
                                        const std::string& annotationId) = 0;
};

} // namespace wrendle::service
