// The project tree: creating, moving, reordering, trashing and duplicating nodes, and their
// title and status. Content saves are in content.cpp.
#include "service/api/api.hpp"
#include "service/api/limits.hpp"
#include "service/api/wire.hpp"
#include "service/seeds.hpp"

namespace wrendle::service::api {
namespace {

struct CreateNode {
  NodeSeed seed;

  static Result<CreateNode> fromJson(const JsonBody& body) {
    Fields f(body);
    NodeSeed seed;
    seed.nodeKind = f.optionalChoice("nodeKind", {"document", "folder"}).value_or("document");
    seed.parentId = f.optionalString("parentId", kMaxIdBytes);
    seed.title = trimmed(f.optionalString("title", kMaxTitleBytes).value_or(""));
    if (seed.title.empty())
      seed.title = seed.nodeKind == "folder" ? "New folder" : "New document";
    seed.contentJson = kEmptyDocumentJson;
    return f.done(CreateNode{std::move(seed)});
  }
};

struct RenameNode {
  std::string title;

  static Result<RenameNode> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(RenameNode{f.name("title", kMaxTitleBytes)});
  }
};

struct MoveNode {
  std::optional<std::string> parentId;

  static Result<MoveNode> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(MoveNode{f.nullableId("parentId")});
  }
};

struct ReorderNodes {
  std::vector<std::string> documentIds;
  std::optional<std::string> targetDocumentId;

  static Result<ReorderNodes> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(ReorderNodes{f.idList("documentIds"), f.nullableId("targetDocumentId")});
  }
};

struct SetStatus {
  std::vector<std::string> documentIds;
  std::string status;

  static Result<SetStatus> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(SetStatus{f.idList("documentIds"), f.choice("status", kStatuses)});
  }
};

} // namespace

void installDocuments(Routes& routes) {
  DocumentStore& documents = routes.context().store.documents();

  routes.route<CreateNode>(Method::Post, "/api/v1/projects/([^/]+)/documents",
                           [&](const Call& call, const CreateNode& body) -> Result<Answer> {
                             auto doc =
                                 documents.createDocument(call.account.id, call.id(), body.seed);
                             if (!doc)
                               return doc.error();
                             return Answer{200, wrappedJson("document", writeDocument, *doc)};
                           },
                           {.idempotent = true});

  routes.route(Method::Get, "/api/v1/documents/([^/]+)", [&](const Call& call) -> Result<Answer> {
    auto doc = documents.getDocument(call.account.id, call.id());
    if (!doc)
      return doc.error();
    JsonWriter w;
    writeDocument(w, *doc);
    return Answer{200, w.take()};
  });

  routes.route<RenameNode>(Method::Put, "/api/v1/documents/([^/]+)",
                           [&](const Call& call, const RenameNode& body) -> Result<Answer> {
                             DocumentPatch patch;
                             patch.title = body.title;
                             auto done =
                                 documents.updateDocument(call.account.id, call.id(), patch);
                             if (!done)
                               return done.error();
                             return Answer{};
                           });

  routes.route(Method::Delete, "/api/v1/documents/([^/]+)",
               [&](const Call& call) -> Result<Answer> {
                 auto ids = documents.trashDocument(call.account.id, call.id());
                 if (!ids)
                   return ids.error();
                 JsonWriter w;
                 w.beginObject().key("trashedIds").stringList(*ids).endObject();
                 return Answer{200, w.take()};
               });

  routes.route<MoveNode>(Method::Post, "/api/v1/documents/([^/]+)/move",
                         [&](const Call& call, const MoveNode& body) -> Result<Answer> {
                           auto done =
                               documents.moveDocument(call.account.id, call.id(), body.parentId);
                           if (!done)
                             return done.error();
                           return Answer{200, stringsObject({{"movedDocumentId", call.id()}})};
                         });

  routes.route<ReorderNodes>(Method::Post, "/api/v1/documents/reorder",
                             [&](const Call& call, const ReorderNodes& body) -> Result<Answer> {
                               auto moved = documents.reorderDocuments(
                                   call.account.id, body.documentIds, body.targetDocumentId);
                               if (!moved)
                                 return moved.error();
                               return Answer{200, stringsObject({{"movedDocumentId", *moved}})};
                             });

  routes.route<SetStatus>(Method::Post, "/api/v1/documents/status",
                          [&](const Call& call, const SetStatus& body) -> Result<Answer> {
                            auto done = documents.setDocumentsStatus(call.account.id,
                                                                     body.documentIds, body.status);
                            if (!done)
                              return done.error();
                            return Answer{};
                          });

  routes.route(Method::Post, "/api/v1/documents/([^/]+)/duplicate",
               [&](const Call& call) -> Result<Answer> {
                 auto doc = documents.duplicateDocument(call.account.id, call.id());
                 if (!doc)
                   return doc.error();
                 return Answer{200, wrappedJson("document", writeDocument, *doc)};
               },
               {.idempotent = true});
}

} // namespace wrendle::service::api
