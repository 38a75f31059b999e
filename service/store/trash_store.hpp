// The Trash. Items older than the retention period are purged before each of these runs.
#pragma once

#include "base/result.hpp"
#include "service/store/records.hpp"

namespace wrendle::service {

class TrashStore {
public:
  virtual ~TrashStore() = default;

  virtual Result<TrashListing> listTrash(const std::string& accountId) = 0;
  virtual Result<std::string> restoreDocument(const std::string& accountId,
                                              const std::string& documentId) = 0;
  virtual Result<std::string> restoreProject(const std::string& accountId,
                                             const std::string& projectId) = 0;
  virtual Result<std::string> deleteDocumentForever(const std::string& accountId,
                                                    const std::string& documentId) = 0;
  virtual Result<int64_t> emptyTrash(const std::string& accountId) = 0;
  // Deletes, for every account, what was trashed before the retention period; answers how many
  // trashed items went.
  virtual Result<int64_t> purgeExpiredTrash() = 0;
};

} // namespace wrendle::service
