// Projects and the workspace listing on the shared SQLite database (see database.hpp).
#pragma once

#include "service/store/project_store.hpp"
#include "service/store/sqlite/database.hpp"

namespace wrendle::service {

class SqliteProjectStore final : public ProjectStore {
public:
  explicit SqliteProjectStore(sqlite::Database& db) : db_(db) {}

  Result<std::vector<Project>> loadProjects(const std::string& accountId,
                                            const std::optional<std::string>& projectId) override;
  Result<std::string> createProject(const std::string& accountId,
                                    const NewProject& project) override;
  Result<void> updateProject(const std::string& accountId, const std::string& projectId,
                             const ProjectPatch& patch) override;
  Result<void> reorderProjects(const std::string& accountId,
                               const std::vector<std::string>& projectIds) override;
  Result<ProjectRemoval> removeProject(const std::string& accountId,
                                       const std::string& projectId) override;
  Result<std::string> ensureProjectBrief(const std::string& accountId, const std::string& projectId,
                                         const NodeSeed& seed) override;

private:
  sqlite::Database& db_;
};

} // namespace wrendle::service
