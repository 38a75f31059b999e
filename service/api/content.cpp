// Content saves. Every author's write is the one compare-and-set of DocumentStore::writeContent;
// a refused save is an answer (200 with `ok` false), not an error.
//
// | request | body |
// |---|---|
// | PUT /api/v1/documents/{id}/content | contentJson, contentText, updatedAt |
// | PATCH /api/v1/documents/{id} | markdown, updatedAt (a Markdown save); or status and/or title |
// | GET /api/v1/documents/{id}/pulse | |
#include "content/markdown.hpp"
#include "content/plain_text.hpp"
#include "content/tree_json.hpp"
#include "service/api/api.hpp"
#include "service/api/limits.hpp"
#include "service/api/requests.hpp"
#include "service/api/wire.hpp"

namespace wrendle::service::api {
namespace {

struct SaveContent {
  ContentWrite write;

  static Result<SaveContent> fromJson(const JsonBody& body) {
    Fields f(body);
    ContentWrite w = readContent(f);
    w.base = readBase(f);
    return f.done(SaveContent{std::move(w)});
  }
};

// PATCH of a document: a Markdown save (markdown and updatedAt, nothing else), or a change of
// status and title.
struct ChangeDocument {
  std::optional<std::string> markdown;
  int64_t base = 0;
  DocumentPatch patch;

  static Result<ChangeDocument> fromJson(const JsonBody& body) {
    Fields f(body);
    ChangeDocument c;
    if (f.has("markdown") || f.has("updatedAt")) {
      if (f.has("status") || f.has("title"))
        f.refuse(Error::invalid("A Markdown save takes markdown and updatedAt only; send "
                                "status or title in a request of their own"));
      c.markdown = f.string("markdown", kMaxContentTextBytes);
      c.base = readBase(f);
      return f.done(std::move(c));
    }
    c.patch.status = f.optionalChoice("status", kStatuses);
    c.patch.title = f.optionalName("title", kMaxTitleBytes);
    if (!c.patch.status && !c.patch.title)
      f.refuse(Error::invalid("Nothing to change: send status or title"));
    return f.done(std::move(c));
  }
};

// The tree and plain text the content library reads from Markdown, hidden note comments dropped.
ContentWrite markdownWrite(const std::string& markdown, int64_t base) {
  const content::Document doc = content::markdownToDocument(markdown);
  ContentWrite w;
  w.contentJson = content::documentToJson(doc);
  w.contentText = content::contentText(doc);
  w.base = base;
  return w;
}

} // namespace

Result<Answer> saveAnswer(const Result<SaveOutcome>& outcome) {
  if (!outcome)
    return outcome.error();
  JsonWriter w;
  writeSaveOutcome(w, *outcome);
  return Answer{200, w.take()};
}

void installContent(Routes& routes) {
  DocumentStore& documents = routes.context().store.documents();

  routes.route<SaveContent>(Method::Put, "/api/v1/documents/([^/]+)/content",
                            [&](const Call& call, const SaveContent& body) {
                              return saveAnswer(
                                  documents.writeContent(call.account.id, call.id(), body.write));
                            },
                            {.maxBodyBytes = kContentBodyBytes});

  routes.route<ChangeDocument>(
      Method::Patch, "/api/v1/documents/([^/]+)",
      [&](const Call& call, const ChangeDocument& body) -> Result<Answer> {
        if (body.markdown)
          return saveAnswer(documents.writeContent(call.account.id, call.id(),
                                                   markdownWrite(*body.markdown, body.base)));
        if (auto done = documents.updateDocument(call.account.id, call.id(), body.patch); !done)
          return done.error();
        return Answer{};
      },
      {.maxBodyBytes = kContentBodyBytes});

  routes.route(Method::Get, "/api/v1/documents/([^/]+)/pulse",
               [&](const Call& call) -> Result<Answer> {
                 auto doc = documents.getDocument(call.account.id, call.id());
                 if (!doc)
                   return doc.error();
                 JsonWriter w;
                 w.beginObject().key("pulse").beginObject();
                 w.key("documentId").string(doc->id);
                 w.key("updatedAt").timestamp(doc->updatedAt);
                 w.key("connectorActivity");
                 writeConnectorActivity(w, doc->connectorActivity);
                 w.endObject().endObject();
                 return Answer{200, w.take()};
               });
}

} // namespace wrendle::service::api
