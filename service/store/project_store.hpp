// Projects and the workspace listing. Every operation is one transaction scoped to an account.
#pragma once

#include "base/result.hpp"
#include "service/store/records.hpp"

namespace wrendle::service {

class ProjectStore {
public:
  virtual ~ProjectStore() = default;

  // The account's live projects (or only `projectId`) with their live nodes and annotations.
  virtual Result<std::vector<Project>>
  loadProjects(const std::string& accountId, const std::optional<std::string>& projectId) = 0;
  virtual Result<std::string> createProject(const std::string& accountId,
                                            const NewProject& project) = 0;
  virtual Result<void> updateProject(const std::string& accountId, const std::string& projectId,
                                     const ProjectPatch& patch) = 0;
  virtual Result<void> reorderProjects(const std::string& accountId,
                                       const std::vector<std::string>& projectIds) = 0;
  // A live project goes to the Trash; a sample or an already trashed project is deleted.
  virtual Result<ProjectRemoval> removeProject(const std::string& accountId,
                                               const std::string& projectId) = 0;
  // The id of the project's Brief, created from `seed` when there is none.
  virtual Result<std::string> ensureProjectBrief(const std::string& accountId,
                                                 const std::string& projectId,
                                                 const NodeSeed& seed) = 0;
};

} // namespace wrendle::service
