// Projects on the shared PostgreSQL database (see database.hpp).
#include "service/pg/pg_store.hpp"
#include "service/pg/rows.hpp"

#include <map>
#include <set>

namespace wrendle::service {

using pg::Connection;
using pg::Rows;
using namespace pg;

Result<std::vector<Project>>
PgProjectStore::loadProjects(const std::string& accountId,
                             const std::optional<std::string>& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<Project>> {
    return loadProjectsIn(c, accountId, projectId);
  });
}

Result<std::string> PgProjectStore::createProject(const std::string& accountId,
                                                  const NewProject& project) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    const int64_t now = db_.nowMs();
    const std::string id = newId("p_");
    const int64_t order =
        c.exec("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM projects WHERE account_id = $1",
               {accountId})
            .integer(0, 0);
    c.exec("INSERT INTO projects (id, account_id, name, kind, language, is_sample, sort_order,"
           " created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)",
           {id, accountId, project.name, project.kind, project.language, project.isSample, order,
            now});
    std::map<std::string, std::string> idByKey;
    std::map<std::optional<std::string>, int64_t> nextOrder;
    for (const auto& seed : project.nodes) {
      Document d = documentFromSeed(seed, id, now);
      d.parentId = std::nullopt;
      if (seed.parentKey) {
        const auto it = idByKey.find(*seed.parentKey);
        if (it == idByKey.end())
          return Error::internal("seed parent " + *seed.parentKey + " comes after its child");
        d.parentId = it->second;
      }
      d.sortOrder = nextOrder[d.parentId]++;
      insertDocument(c, d);
      idByKey[seed.key] = d.id;
    }
    return id;
  });
}

Result<void> PgProjectStore::updateProject(const std::string& accountId,
                                           const std::string& projectId,
                                           const ProjectPatch& patch) {
  return db_.write([&](Connection& c) -> Result<void> {
    requireLiveProject(c, accountId, projectId);
    c.exec("UPDATE projects SET name = COALESCE($2, name), language = COALESCE($3, language),"
           " kind = COALESCE($4, kind), updated_at = $5 WHERE id = $1",
           {projectId, patch.name, patch.language, patch.kind, db_.nowMs()});
    return {};
  });
}

Result<void> PgProjectStore::reorderProjects(const std::string& accountId,
                                             const std::vector<std::string>& projectIds) {
  return db_.write([&](Connection& c) -> Result<void> {
    for (const auto& id : projectIds)
      requireLiveProject(c, accountId, id);
    const std::set<std::string> given(projectIds.begin(), projectIds.end());
    if (given.size() != projectIds.size())
      return Error::invalid("projectIds lists a project twice");
    // The given ids first, in their order; any others keep their relative order after them.
    const Rows others = c.exec("SELECT id FROM projects WHERE account_id = $1"
                               " ORDER BY sort_order, created_at, id",
                               {accountId});
    std::vector<std::string> order = projectIds;
    for (int i = 0; i < others.size(); ++i)
      if (!given.count(others.text(i, 0)))
        order.push_back(others.text(i, 0));
    for (size_t i = 0; i < order.size(); ++i)
      c.exec("UPDATE projects SET sort_order = $2 WHERE id = $1",
             {order[i], static_cast<int64_t>(i)});
    return {};
  });
}

Result<ProjectRemoval> PgProjectStore::removeProject(const std::string& accountId,
                                                     const std::string& projectId) {
  return db_.write([&](Connection& c) -> Result<ProjectRemoval> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    const Rows r = c.exec("SELECT is_sample, deleted_at FROM projects WHERE id = $1"
                          " AND account_id = $2",
                          {projectId, accountId});
    if (r.empty())
      return Error::notFound("No project " + projectId);
    if (r.integer(0, 0) != 0 || !r.isNull(0, 1)) {
      c.exec("DELETE FROM projects WHERE id = $1", {projectId});
      return ProjectRemoval::Deleted;
    }
    c.exec("UPDATE projects SET deleted_at = $2 WHERE id = $1", {projectId, db_.nowMs()});
    return ProjectRemoval::Trashed;
  });
}

Result<std::string> PgProjectStore::ensureProjectBrief(const std::string& accountId,
                                                       const std::string& projectId,
                                                       const NodeSeed& seed) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    requireLiveProject(c, accountId, projectId);
    for (const auto& n : liveNodes(c, projectId))
      if (!n.parentId && isBriefTitle(n.title))
        return n.id;
    Document d = documentFromSeed(seed, projectId, db_.nowMs());
    d.parentId = std::nullopt;
    d.sortOrder = c.exec("SELECT COALESCE(MIN(sort_order) - 1, 0) FROM documents"
                         " WHERE project_id = $1 AND parent_id IS NULL",
                         {projectId})
                      .integer(0, 0);
    insertDocument(c, d);
    return d.id;
  });
}

} // namespace wrendle::service
