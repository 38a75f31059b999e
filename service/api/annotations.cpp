// Annotations: hidden notes anchored to a range of a document.
#include "service/api/api.hpp"
#include "service/api/limits.hpp"
#include "service/api/wire.hpp"

namespace wrendle::service::api {
namespace {

struct CreateAnnotation {
  Annotation annotation;

  static Result<CreateAnnotation> fromJson(const JsonBody& body) {
    Fields f(body);
    Annotation a;
    a.rangeFrom = f.integer("rangeFrom");
    a.rangeTo = f.integer("rangeTo");
    if (a.rangeFrom < 0 || a.rangeTo < a.rangeFrom)
      f.refuse(Error::invalid("rangeFrom and rangeTo must satisfy 0 <= rangeFrom <= rangeTo"));
    a.quote = f.optionalString("quote", kMaxNoteBytes).value_or("");
    a.body = f.string("body", kMaxNoteBytes);
    a.state = "open";
    return f.done(CreateAnnotation{std::move(a)});
  }
};

struct ChangeAnnotation {
  std::optional<std::string> body;
  std::optional<std::string> state;

  static Result<ChangeAnnotation> fromJson(const JsonBody& json) {
    Fields f(json);
    ChangeAnnotation c{f.optionalString("body", kMaxNoteBytes),
                       f.optionalChoice("state", kAnnotationStates)};
    if (!c.body && !c.state)
      f.refuse(Error::invalid("Nothing to change: send body or state"));
    return f.done(std::move(c));
  }
};

} // namespace

void installAnnotations(Routes& routes) {
  AnnotationStore& annotations = routes.context().store.annotations();

  routes.route<CreateAnnotation>(
      Method::Post, "/api/v1/documents/([^/]+)/annotations",
      [&](const Call& call, const CreateAnnotation& body) -> Result<Answer> {
        auto created = annotations.createAnnotation(call.account.id, call.id(), body.annotation);
        if (!created)
          return created.error();
        JsonWriter w;
        w.beginObject().key("id").string(created->id).key("annotation");
        writeAnnotation(w, *created);
        w.endObject();
        return Answer{200, w.take()};
      },
      {.idempotent = true});

  routes.route<ChangeAnnotation>(
      Method::Patch, "/api/v1/annotations/([^/]+)",
      [&](const Call& call, const ChangeAnnotation& body) -> Result<Answer> {
        auto done = annotations.updateAnnotation(call.account.id, call.id(), body.body, body.state);
        if (!done)
          return done.error();
        return Answer{};
      });

  routes.route(Method::Delete, "/api/v1/annotations/([^/]+)",
               [&](const Call& call) -> Result<Answer> {
                 if (auto done = annotations.deleteAnnotation(call.account.id, call.id()); !done)
                   return done.error();
                 return Answer{200, stringsObject({{"deletedId", call.id()}})};
               });
}

} // namespace wrendle::service::api
