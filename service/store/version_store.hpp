// Versions of a document's content. Every operation is one transaction scoped to an account.
#pragma once

#include "base/result.hpp"
#include "service/store/records.hpp"

namespace wrendle::service {

class VersionStore {
public:
  virtual ~VersionStore() = default;

  virtual Result<VersionInfo> createVersion(const std::string& accountId,
                                            const std::string& documentId,
                                            const std::string& summary) = 0;
  virtual Result<std::vector<VersionInfo>> listVersions(const std::string& accountId,
                                                        const std::string& documentId) = 0;
  virtual Result<VersionContent> readVersion(const std::string& accountId,
                                             const std::string& versionId) = 0;
  // Keeps the current content as a version, then writes the version's content.
  virtual Result<SaveOutcome> restoreVersion(const std::string& accountId,
                                             const std::string& versionId) = 0;
};

} // namespace wrendle::service
