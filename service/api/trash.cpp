// The Trash: listing, restoring, deleting for good, emptying.
#include "service/api/api.hpp"
#include "service/api/wire.hpp"

#include <algorithm>

namespace wrendle::service::api {
namespace {

struct TrashAction {
  std::string action; // "restore" or "delete"
  std::string kind;   // "document" or "project"
  std::string id;

  static Result<TrashAction> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(TrashAction{f.choice("action", {"restore", "delete"}),
                              f.choice("kind", {"document", "project"}),
                              f.string("id", kMaxIdBytes)});
  }
};

std::string listing(const TrashListing& trash) {
  JsonWriter w;
  w.beginObject().key("documents").beginArray();
  for (const auto& d : trash.documents) {
    w.beginObject();
    w.key("id").string(d.id);
    w.key("title").string(d.title);
    w.key("nodeKind").string(d.nodeKind);
    w.key("projectName").string(d.projectName);
    w.key("itemsInside").integer(d.itemsInside);
    w.key("deletedAt").timestamp(d.deletedAt);
    w.endObject();
  }
  w.endArray().key("projects").beginArray();
  for (const auto& p : trash.projects) {
    w.beginObject();
    w.key("id").string(p.id);
    w.key("name").string(p.name);
    w.key("deletedAt").timestamp(p.deletedAt);
    w.endObject();
  }
  w.endArray().endObject();
  return w.take();
}

} // namespace

void installTrash(Routes& routes) {
  TrashStore& trash = routes.context().store.trash();
  ProjectStore& projects = routes.context().store.projects();

  routes.route(Method::Get, "/api/v1/trash", [&](const Call& call) -> Result<Answer> {
    auto listed = trash.listTrash(call.account.id);
    if (!listed)
      return listed.error();
    return Answer{200, listing(*listed)};
  });

  routes.route<TrashAction>(
      Method::Post, "/api/v1/trash",
      [&](const Call& call, const TrashAction& body) -> Result<Answer> {
        const std::string& account = call.account.id;
        if (body.action == "restore") {
          auto restored = body.kind == "document" ? trash.restoreDocument(account, body.id)
                                                  : trash.restoreProject(account, body.id);
          if (!restored)
            return restored.error();
          return Answer{200, stringsObject({{"restoredId", *restored}})};
        }
        if (body.kind == "document") {
          auto deleted = trash.deleteDocumentForever(account, body.id);
          if (!deleted)
            return deleted.error();
          return Answer{200, stringsObject({{"deletedId", *deleted}})};
        }
        // Only a project that is in the Trash is deleted from here, never a live one.
        auto listed = trash.listTrash(account);
        if (!listed)
          return listed.error();
        const bool trashed = std::any_of(listed->projects.begin(), listed->projects.end(),
                                         [&](const TrashedProject& p) { return p.id == body.id; });
        if (!trashed)
          return Error::notFound("No trashed project " + body.id);
        if (auto removed = projects.removeProject(account, body.id); !removed)
          return removed.error();
        return Answer{200, stringsObject({{"deletedId", body.id}})};
      });

  routes.route(Method::Delete, "/api/v1/trash", [&](const Call& call) -> Result<Answer> {
    auto removed = trash.emptyTrash(call.account.id);
    if (!removed)
      return removed.error();
    JsonWriter w;
    w.beginObject().key("removed").integer(*removed).endObject();
    return Answer{200, w.take()};
  });
}

} // namespace wrendle::service::api
