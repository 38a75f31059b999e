// The Trash on the shared SQLite database (see database.hpp).
#pragma once

#include "service/store/sqlite/database.hpp"
#include "service/store/trash_store.hpp"

namespace wrendle::service {

class SqliteTrashStore final : public TrashStore {
public:
  explicit SqliteTrashStore(sqlite::Database& db) : db_(db) {}

  Result<TrashListing> listTrash(const std::string& accountId) override;
  Result<std::string> restoreDocument(const std::string& accountId,
                                      const std::string& documentId) override;
  Result<std::string> restoreProject(const std::string& accountId,
                                     const std::string& projectId) override;
  Result<std::string> deleteDocumentForever(const std::string& accountId,
                                            const std::string& documentId) override;
  Result<int64_t> emptyTrash(const std::string& accountId) override;
  Result<int64_t> purgeExpiredTrash() override;

private:
  sqlite::Database& db_;
};

} // namespace wrendle::service
