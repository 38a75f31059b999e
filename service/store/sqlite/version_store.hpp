// Versions on the shared SQLite database (see database.hpp).
#pragma once

#include "service/store/sqlite/database.hpp"
#include "service/store/version_store.hpp"

namespace wrendle::service {

class SqliteVersionStore final : public VersionStore {
public:
  explicit SqliteVersionStore(sqlite::Database& db) : db_(db) {}

  Result<VersionInfo> createVersion(const std::string& accountId, const std::string& documentId,
                                    const std::string& summary) override;
  Result<std::vector<VersionInfo>> listVersions(const std::string& accountId,
                                                const std::string& documentId) override;
  Result<VersionContent> readVersion(const std::string& accountId,
                                     const std::string& versionId) override;
  Result<SaveOutcome> restoreVersion(const std::string& accountId,
                                     const std::string& versionId) override;

private:
  sqlite::Database& db_;
};

} // namespace wrendle::service
