// Documents and folders on the shared SQLite database (see database.hpp).
#pragma once

#include "service/store/document_store.hpp"
#include "service/store/sqlite/database.hpp"

namespace wrendle::service {

class SqliteDocumentStore final : public DocumentStore {
public:
  explicit SqliteDocumentStore(sqlite::Database& db) : db_(db) {}

  Result<Document> getDocument(const std::string& accountId,
                               const std::string& documentId) override;
  Result<std::vector<Document>> listDocuments(const std::string& accountId,
                                              const std::string& projectId) override;
  Result<Document> createDocument(const std::string& accountId, const std::string& projectId,
                                  const NodeSeed& seed) override;
  Result<void> moveDocument(const std::string& accountId, const std::string& documentId,
                            const std::optional<std::string>& parentId) override;
  Result<std::string> reorderDocuments(const std::string& accountId,
                                       const std::vector<std::string>& documentIds,
                                       const std::optional<std::string>& targetId) override;
  Result<void> updateDocument(const std::string& accountId, const std::string& documentId,
                              const DocumentPatch& patch) override;
  Result<void> setDocumentsStatus(const std::string& accountId,
                                  const std::vector<std::string>& documentIds,
                                  const std::string& status) override;
  Result<std::vector<std::string>> trashDocument(const std::string& accountId,
                                                 const std::string& documentId) override;
  Result<Document> duplicateDocument(const std::string& accountId,
                                     const std::string& documentId) override;
  Result<SaveOutcome> writeContent(const std::string& accountId, const std::string& documentId,
                                   const ContentWrite& write) override;
  Result<void> recordConnectorRead(const std::string& accountId, const std::string& documentId,
                                   const std::string& client) override;

private:
  sqlite::Database& db_;
};

} // namespace wrendle::service
