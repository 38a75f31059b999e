// Versions of a document: taken by hand, listed, read and restored.
#include "service/api/api.hpp"
#include "service/api/limits.hpp"
#include "service/api/wire.hpp"

namespace wrendle::service::api {
namespace {

struct CreateVersion {
  std::string summary;

  static Result<CreateVersion> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(
        CreateVersion{trimmed(f.optionalString("summary", kMaxSummaryBytes).value_or(""))});
  }
};

} // namespace

void installVersions(Routes& routes) {
  VersionStore& versions = routes.context().store.versions();

  routes.route<CreateVersion>(Method::Post, "/api/v1/documents/([^/]+)/versions",
                              [&](const Call& call, const CreateVersion& body) -> Result<Answer> {
                                auto version = versions.createVersion(call.account.id, call.id(),
                                                                      body.summary);
                                if (!version)
                                  return version.error();
                                return Answer{200, wrappedJson("version", writeVersion, *version)};
                              },
                              {.idempotent = true});

  routes.route(Method::Get, "/api/v1/documents/([^/]+)/versions",
               [&](const Call& call) -> Result<Answer> {
                 auto list = versions.listVersions(call.account.id, call.id());
                 if (!list)
                   return list.error();
                 JsonWriter w;
                 w.beginObject().key("versions").beginArray();
                 for (const auto& v : *list)
                   writeVersion(w, v);
                 w.endArray();
                 w.key("versionCount").integer(static_cast<int64_t>(list->size()));
                 w.endObject();
                 return Answer{200, w.take()};
               });

  routes.route(Method::Get, "/api/v1/document-versions/([^/]+)",
               [&](const Call& call) -> Result<Answer> {
                 auto v = versions.readVersion(call.account.id, call.id());
                 if (!v)
                   return v.error();
                 JsonWriter w;
                 w.beginObject().key("version");
                 writeVersionContent(w, *v);
                 w.endObject();
                 return Answer{200, w.take()};
               });

  routes.route(Method::Post, "/api/v1/document-versions/([^/]+)/restore", [&](const Call& call) {
    return saveAnswer(versions.restoreVersion(call.account.id, call.id()));
  });
}

} // namespace wrendle::service::api
