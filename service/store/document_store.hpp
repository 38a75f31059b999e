// Documents and folders: the tree, metadata and the content write. Every operation is one
// transaction scoped to an account.
#pragma once

#include "base/result.hpp"
#include "service/store/records.hpp"

namespace wrendle::service {

class DocumentStore {
public:
  virtual ~DocumentStore() = default;

  virtual Result<Document> getDocument(const std::string& accountId,
                                       const std::string& documentId) = 0;
  virtual Result<std::vector<Document>> listDocuments(const std::string& accountId,
                                                      const std::string& projectId) = 0;
  virtual Result<Document> createDocument(const std::string& accountId,
                                          const std::string& projectId, const NodeSeed& seed) = 0;
  virtual Result<void> moveDocument(const std::string& accountId, const std::string& documentId,
                                    const std::optional<std::string>& parentId) = 0;
  // Places `documentIds` before `targetId` (or at the end of the first one's folder).
  virtual Result<std::string> reorderDocuments(const std::string& accountId,
                                               const std::vector<std::string>& documentIds,
                                               const std::optional<std::string>& targetId) = 0;
  virtual Result<void> updateDocument(const std::string& accountId, const std::string& documentId,
                                      const DocumentPatch& patch) = 0;
  virtual Result<void> setDocumentsStatus(const std::string& accountId,
                                          const std::vector<std::string>& documentIds,
                                          const std::string& status) = 0;
  // Trashes the node and its live descendants; answers their ids, the node first.
  virtual Result<std::vector<std::string>> trashDocument(const std::string& accountId,
                                                         const std::string& documentId) = 0;
  virtual Result<Document> duplicateDocument(const std::string& accountId,
                                             const std::string& documentId) = 0;
  // The compare-and-set content write: accepted when `write.base` equals the stored updatedAt
  // (or is 0 while no content was ever saved); a refusal is an outcome with `ok` false.
  virtual Result<SaveOutcome> writeContent(const std::string& accountId,
                                           const std::string& documentId,
                                           const ContentWrite& write) = 0;
  virtual Result<void> recordConnectorRead(const std::string& accountId,
                                           const std::string& documentId,
                                           const std::string& client) = 0;
};

} // namespace wrendle::service
