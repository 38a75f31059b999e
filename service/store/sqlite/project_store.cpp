#include "service/store/sqlite/project_store.hpp"

#include "service/store/sqlite/rows.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace wrendle::service {

using sqlite::Connection;
using sqlite::Statement;
using namespace sqlite;

Result<std::vector<Project>>
SqliteProjectStore::loadProjects(const std::string& accountId,
                                 const std::optional<std::string>& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<Project>> {
    return loadProjectsIn(c, accountId, projectId);
  });
}

Result<std::string> SqliteProjectStore::createProject(const std::string& accountId,
                                                      const NewProject& project) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    const int64_t now = db_.nowMs();
    const std::string id = newId("p_");
    Statement order(c,
                    "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM projects WHERE account_id = ?1");
    order.bind(1, accountId).step();
    Statement s(c,
                "INSERT INTO projects (id, account_id, name, kind, language, is_sample,"
                " sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    s.bind(1, id).bind(2, accountId).bind(3, project.name).bind(4, project.kind);
    s.bind(5, project.language).bind(6, int64_t{project.isSample}).bind(7, order.integer(0));
    s.bind(8, now).run();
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

Result<void> SqliteProjectStore::updateProject(const std::string& accountId,
                                               const std::string& projectId,
                                               const ProjectPatch& patch) {
  return db_.write([&](Connection& c) -> Result<void> {
    requireLiveProject(c, accountId, projectId);
    Statement s(c,
                "UPDATE projects SET name = COALESCE(?2, name), language = COALESCE(?3, language),"
                " kind = COALESCE(?4, kind), updated_at = ?5 WHERE id = ?1");
    s.bind(1, projectId).bind(2, patch.name).bind(3, patch.language).bind(4, patch.kind);
    s.bind(5, db_.nowMs()).run();
    return {};
  });
}

Result<void> SqliteProjectStore::reorderProjects(const std::string& accountId,
                                                 const std::vector<std::string>& projectIds) {
  return db_.write([&](Connection& c) -> Result<void> {
    for (const auto& id : projectIds)
      requireLiveProject(c, accountId, id);
    std::set<std::string> given(projectIds.begin(), projectIds.end());
    if (given.size() != projectIds.size())
      return Error::invalid("projectIds lists a project twice");
    // The given ids first, in their order; any others keep their relative order after them.
    Statement others(c, "SELECT id FROM projects WHERE account_id = ?1"
                        " ORDER BY sort_order, created_at, id");
    others.bind(1, accountId);
    std::vector<std::string> order = projectIds;
    while (others.step())
      if (!given.count(others.text(0)))
        order.push_back(others.text(0));
    Statement set(c, "UPDATE projects SET sort_order = ?2 WHERE id = ?1");
    for (size_t i = 0; i < order.size(); ++i) {
      set.bind(1, order[i]).bind(2, static_cast<int64_t>(i)).run();
      set.reset();
    }
    return {};
  });
}

Result<ProjectRemoval> SqliteProjectStore::removeProject(const std::string& accountId,
                                                         const std::string& projectId) {
  return db_.write([&](Connection& c) -> Result<ProjectRemoval> {
    purgeBefore(c, db_.nowMs() - db_.settings().trashRetentionMs);
    Statement s(c, "SELECT is_sample, deleted_at FROM projects WHERE id = ?1 AND account_id = ?2");
    s.bind(1, projectId).bind(2, accountId);
    if (!s.step())
      return Error::notFound("No project " + projectId);
    if (s.integer(0) != 0 || !s.isNull(1)) {
      Statement del(c, "DELETE FROM projects WHERE id = ?1");
      del.bind(1, projectId).run();
      return ProjectRemoval::Deleted;
    }
    Statement trash(c, "UPDATE projects SET deleted_at = ?2 WHERE id = ?1");
    trash.bind(1, projectId).bind(2, db_.nowMs()).run();
    return ProjectRemoval::Trashed;
  });
}

Result<std::string> SqliteProjectStore::ensureProjectBrief(const std::string& accountId,
                                                           const std::string& projectId,
                                                           const NodeSeed& seed) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    requireLiveProject(c, accountId, projectId);
    for (const auto& n : liveNodes(c, projectId))
      if (!n.parentId && isBriefTitle(n.title))
        return n.id;
    Document d = documentFromSeed(seed, projectId, db_.nowMs());
    d.parentId = std::nullopt;
    Statement first(c, "SELECT COALESCE(MIN(sort_order) - 1, 0) FROM documents"
                       " WHERE project_id = ?1 AND parent_id IS NULL");
    first.bind(1, projectId).step();
    d.sortOrder = first.integer(0);
    insertDocument(c, d);
    return d.id;
  });
}

} // namespace wrendle::service
