// Workspace and projects.
#include "service/api/api.hpp"
#include "service/api/limits.hpp"
#include "service/api/wire.hpp"
#include "service/seeds.hpp"

namespace wrendle::service::api {
namespace {

struct CreateProject {
  std::string name;
  std::optional<std::string> kind;
  std::optional<std::string> brief;

  static Result<CreateProject> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(CreateProject{f.name("name", kMaxNameBytes), f.optionalChoice("kind", kKinds),
                                f.optionalString("brief", kMaxBriefBytes)});
  }
};

struct ChangeProject {
  ProjectPatch patch;

  static Result<ChangeProject> fromJson(const JsonBody& body) {
    Fields f(body);
    ProjectPatch p{f.optionalName("name", kMaxNameBytes), f.optionalChoice("language", kLanguages),
                   f.optionalChoice("kind", kKinds)};
    if (!p.name && !p.language && !p.kind)
      f.refuse(Error::invalid("Nothing to change: send name, language or kind"));
    return f.done(ChangeProject{std::move(p)});
  }
};

struct ReorderProjects {
  std::vector<std::string> projectIds;

  static Result<ReorderProjects> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(ReorderProjects{f.idList("projectIds")});
  }
};

} // namespace

void installProjects(Routes& routes) {
  ProjectStore& projects = routes.context().store.projects();
  DocumentStore& documents = routes.context().store.documents();

  routes.route(Method::Get, "/api/v1/workspace", [&](const Call& call) -> Result<Answer> {
    std::optional<std::string> projectId;
    if (call.req.has_param("projectId"))
      projectId = call.req.get_param_value("projectId");
    auto loaded = projects.loadProjects(call.account.id, projectId);
    if (!loaded)
      return loaded.error();
    JsonWriter w;
    w.beginObject();
    w.key("projects").beginArray();
    for (const auto& p : *loaded)
      writeProject(w, p);
    w.endArray();
    w.key("userSettings").beginObject().endObject();
    w.key("announcements").emptyArray();
    w.key("ownerId").string(call.account.id);
    w.endObject();
    return Answer{200, w.take()};
  });

  routes.route(Method::Get, "/api/v1/projects", [&](const Call& call) -> Result<Answer> {
    auto loaded = projects.loadProjects(call.account.id, std::nullopt);
    if (!loaded)
      return loaded.error();
    return Answer{200, listJson(writeProject, *loaded)};
  });

  routes.route<CreateProject>(
      Method::Post, "/api/v1/projects",
      [&](const Call& call, const CreateProject& body) -> Result<Answer> {
        auto id = projects.createProject(
            call.account.id,
            newProject(body.name, body.kind.value_or("fiction"), body.brief.value_or("")));
        if (!id)
          return id.error();
        return Answer{200, stringsObject({{"id", *id}, {"projectId", *id}})};
      },
      {.idempotent = true});

  routes.route(Method::Post, "/api/v1/projects/sample",
               [&](const Call& call) -> Result<Answer> {
                 auto id = projects.createProject(call.account.id, sampleProject());
                 if (!id)
                   return id.error();
                 return Answer{200, stringsObject({{"projectId", *id}, {"id", *id}})};
               },
               {.idempotent = true});

  routes.route<ReorderProjects>(
      Method::Post, "/api/v1/projects/reorder",
      [&](const Call& call, const ReorderProjects& body) -> Result<Answer> {
        if (auto done = projects.reorderProjects(call.account.id, body.projectIds); !done)
          return done.error();
        return Answer{};
      });

  routes.route<ChangeProject>(
      Method::Patch, "/api/v1/projects/([^/]+)",
      [&](const Call& call, const ChangeProject& body) -> Result<Answer> {
        if (auto done = projects.updateProject(call.account.id, call.id(), body.patch); !done)
          return done.error();
        return Answer{};
      });

  routes.route(Method::Delete, "/api/v1/projects/([^/]+)", [&](const Call& call) -> Result<Answer> {
    auto removed = projects.removeProject(call.account.id, call.id());
    if (!removed)
      return removed.error();
    const char* key = *removed == ProjectRemoval::Trashed ? "trashedProjectId" : "deletedProjectId";
    return Answer{200, stringsObject({{key, call.id()}})};
  });

  routes.route(Method::Post, "/api/v1/projects/([^/]+)/brief",
               [&](const Call& call) -> Result<Answer> {
                 auto id = projects.ensureProjectBrief(call.account.id, call.id(), briefSeed(""));
                 if (!id)
                   return id.error();
                 return Answer{200, stringsObject({{"documentId", *id}})};
               },
               {.idempotent = true});

  routes.route(Method::Get, "/api/v1/projects/([^/]+)/documents",
               [&](const Call& call) -> Result<Answer> {
                 auto docs = documents.listDocuments(call.account.id, call.id());
                 if (!docs)
                   return docs.error();
                 return Answer{200, listJson(writeDocument, *docs)};
               });
}

} // namespace wrendle::service::api
