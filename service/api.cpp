#include "service/api.hpp"

#include "content/markdown.hpp"
#include "content/plain_text.hpp"
#include "content/tree_json.hpp"
#include "service/crypto.hpp"
#include "service/oauth_server.hpp"
#include "service/seeds.hpp"
#include "service/service.hpp"
#include "service/timestamp.hpp"

#include <algorithm>

namespace wrendle::service {
namespace {

constexpr size_t kMaxNameBytes = 500;   // project names
constexpr size_t kMaxTitleBytes = 1000; // document and folder titles
constexpr size_t kMaxBriefBytes = 200'000;
constexpr size_t kMaxSummaryBytes = 4000; // version notes
constexpr size_t kMaxNoteBytes = 100'000; // annotation bodies and quotes
constexpr size_t kMaxClientNameBytes = 100;
constexpr size_t kMaxIdempotencyKeyBytes = 200;
constexpr size_t kMaxContentTextBytes = 16u << 20;

const std::initializer_list<const char*> kKinds = {"fiction", "nonfiction", "script",
                                                   "comic",   "game",       "other"};
const std::initializer_list<const char*> kLanguages = {"auto", "it", "en", "fr", "es", "de", "pt"};
const std::initializer_list<const char*> kStatuses = {"draft", "canon", "material"};
const std::initializer_list<const char*> kAnnotationStates = {"open", "resolved", "ignored"};

Json timestampOrNull(const std::optional<int64_t>& ms) {
  return ms ? Json(formatTimestamp(*ms)) : Json(nullptr);
}

Json optionalJson(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}

Json versionJson(const VersionInfo& v) {
  return {{"id", v.id},
          {"documentId", v.documentId},
          {"kind", v.kind},
          {"summary", v.summary},
          {"createdAt", formatTimestamp(v.createdAt)},
          {"wordCount", v.wordCount}};
}

Json annotationJson(const Annotation& a) {
  return {{"id", a.id},
          {"documentId", a.documentId},
          {"projectId", a.projectId},
          {"rangeFrom", a.rangeFrom},
          {"rangeTo", a.rangeTo},
          {"quote", a.quote},
          {"body", a.body},
          {"state", a.state},
          {"createdAt", formatTimestamp(a.createdAt)}};
}

Reply ok(Json body = Json::object()) {
  return Reply{200, std::move(body)};
}

// A content write's tree (kept as the exact text received) and plain text.
Result<ContentWrite> readContent(const httplib::Request& req, const Json& body) {
  ContentWrite w;
  const auto it = body.find("contentJson");
  if (it == body.end() || !(it->is_object() || it->is_string()))
    return Error::invalid("contentJson must be a JSON object");
  if (it->is_object()) {
    const auto raw = rawMember(req.body, "contentJson");
    if (!raw)
      return Error::invalid("contentJson must be a JSON object");
    w.contentJson = std::string(*raw);
  } else {
    w.contentJson = it->get<std::string>();
    if (!Json::parse(w.contentJson, nullptr, false).is_object())
      return Error::invalid("contentJson must be a JSON object");
  }
  auto text = requireString(body, "contentText", kMaxContentTextBytes);
  if (!text)
    return text.error();
  w.contentText = std::move(*text);
  return w;
}

Result<int64_t> readBase(const Json& body) {
  auto text = requireString(body, "updatedAt", 64);
  if (!text)
    return text.error();
  const auto ms = parseTimestamp(*text);
  if (!ms)
    return Error::invalid("updatedAt must be an ISO 8601 timestamp");
  return *ms;
}

// A Markdown save: the tree and plain text the content library reads from `markdown` (hidden
// note comments dropped), based on `updatedAt` like any content save.
Result<ContentWrite> readMarkdownSave(const Json& body) {
  auto markdown = requireString(body, "markdown", kMaxContentTextBytes);
  if (!markdown)
    return markdown.error();
  auto base = readBase(body);
  if (!base)
    return base.error();
  const content::Document doc = content::markdownToDocument(*markdown);
  ContentWrite w;
  w.contentJson = content::documentToJson(doc);
  w.contentText = content::contentText(doc);
  w.base = *base;
  return w;
}

// The one compare-and-set write behind every author's content save; a refusal is an answer.
Result<Reply> saveContent(Store& store, const Account& account, const std::string& documentId,
                          const ContentWrite& write) {
  auto outcome = store.documents().writeContent(account.id, documentId, write);
  if (!outcome)
    return outcome.error();
  return ok(saveOutcomeJson(*outcome));
}

} // namespace

Json documentJson(const Document& d) {
  Json versions = Json::array();
  for (const auto& v : d.versions)
    versions.push_back(versionJson(v));
  Json activity = nullptr;
  if (d.connectorActivity)
    activity = {{"client", d.connectorActivity->client},
                {"lastReadAt", timestampOrNull(d.connectorActivity->lastReadAt)},
                {"lastWriteAt", timestampOrNull(d.connectorActivity->lastWriteAt)}};
  return {{"id", d.id},
          {"projectId", d.projectId},
          {"parentId", optionalJson(d.parentId)},
          {"nodeKind", d.nodeKind},
          {"systemRole", optionalJson(d.systemRole)},
          {"title", d.title},
          {"status", d.status},
          {"contentJson", d.contentJson},
          {"contentText", d.contentText},
          {"sortOrder", d.sortOrder},
          {"deletedAt", timestampOrNull(d.deletedAt)},
          {"createdAt", formatTimestamp(d.createdAt)},
          {"updatedAt", formatTimestamp(d.updatedAt)},
          {"versions", std::move(versions)},
          {"versionCount", d.versionCount},
          {"intakes", Json::array()},
          {"writingGoals", Json::array()},
          {"scanState", d.scanState},
          {"connectorActivity", std::move(activity)}};
}

Json projectJson(const Project& p) {
  Json documents = Json::array();
  for (const auto& d : p.documents)
    documents.push_back(documentJson(d));
  Json annotations = Json::array();
  for (const auto& a : p.annotations)
    annotations.push_back(annotationJson(a));
  return {{"id", p.id},
          {"name", p.name},
          {"kind", p.kind},
          {"language", p.language},
          {"isSample", p.isSample},
          {"sortOrder", p.sortOrder},
          {"createdAt", formatTimestamp(p.createdAt)},
          {"updatedAt", formatTimestamp(p.updatedAt)},
          {"documents", std::move(documents)},
          {"annotations", std::move(annotations)},
          {"characters", Json::array()},
          {"locations", Json::array()},
          {"charterItems", Json::array()},
          {"bibliographyItems", Json::array()},
          {"checklistItems", Json::array()},
          {"writingGoals", Json::array()}};
}

Json saveOutcomeJson(const SaveOutcome& s) {
  Json out = {{"ok", s.ok},
              {"updatedAt", formatTimestamp(s.updatedAt)},
              {"title", s.title},
              {"scanState", s.scanState},
              {"autoVersionCreated", s.autoVersionCreated}};
  out["reason"] = s.ok ? Json(nullptr) : Json(s.reason);
  out["writtenBy"] = optionalJson(s.writtenBy);
  return out;
}

Api::Api(Store& store, OAuthServer& oauth, const Clock& clock)
    : store_(store), oauth_(oauth), clock_(clock) {}

namespace {

void registerRoute(httplib::Server& server, const char* method, const char* pattern,
                   httplib::Server::Handler h) {
  const std::string m = method;
  if (m == "GET")
    server.Get(pattern, std::move(h));
  else if (m == "POST")
    server.Post(pattern, std::move(h));
  else if (m == "PUT")
    server.Put(pattern, std::move(h));
  else if (m == "PATCH")
    server.Patch(pattern, std::move(h));
  else
    server.Delete(pattern, std::move(h));
}

void answer(httplib::Response& res, const Result<Reply>& reply) {
  if (!reply) {
    if (httpStatusFor(reply.error()) >= 500)
      logLine("api: " + reply.error().message);
    return sendError(res, reply.error());
  }
  sendJson(res, reply->status, reply->body);
}

} // namespace

void Api::route(httplib::Server& server, const char* method, const char* pattern, Handler handler,
                bool idempotent) {
  registerRoute(
      server, method, pattern,
      [this, handler = std::move(handler), idempotent](const httplib::Request& req,
                                                       httplib::Response& res) {
        auto account = oauth_.authenticate(req);
        if (!account) {
          res.set_header("WWW-Authenticate", "Bearer");
          return sendError(res, account.error());
        }
        const std::string key = req.get_header_value("Idempotency-Key");
        if (!idempotent || key.empty())
          return answer(res, handler(req, *account));
        if (key.size() > kMaxIdempotencyKeyBytes)
          return sendError(res, Error::invalid("Idempotency-Key is too long"));
        const std::string fingerprint = req.method + " " + req.path + " " + secretDigest(req.body);
        auto stored =
            store_.replays().runOnce(account->id, key, fingerprint, [&]() -> Result<StoredReply> {
              auto reply = handler(req, *account);
              if (!reply)
                return reply.error();
              return StoredReply{reply->status,
                                 reply->body.dump(-1, ' ', false, Json::error_handler_t::replace)};
            });
        if (!stored)
          return answer(res, stored.error());
        res.status = stored->status;
        res.set_content(stored->body, "application/json");
      });
}

void Api::install(httplib::Server& server) {
  installProjects(server);
  installDocuments(server);
  installVersionsAndAnnotations(server);
  installTrash(server);
  installConnector(server);
}

void Api::installProjects(httplib::Server& server) {
  route(server, "GET", "/api/v1/workspace",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          std::optional<std::string> projectId;
          if (req.has_param("projectId"))
            projectId = req.get_param_value("projectId");
          auto projects = store_.projects().loadProjects(account.id, projectId);
          if (!projects)
            return projects.error();
          Json list = Json::array();
          for (const auto& p : *projects)
            list.push_back(projectJson(p));
          return ok({{"projects", std::move(list)},
                     {"userSettings", Json::object()},
                     {"announcements", Json::array()},
                     {"ownerId", account.id}});
        });

  route(server, "GET", "/api/v1/projects",
        [this](const auto&, const Account& account) -> Result<Reply> {
          auto projects = store_.projects().loadProjects(account.id, std::nullopt);
          if (!projects)
            return projects.error();
          Json list = Json::array();
          for (const auto& p : *projects)
            list.push_back(projectJson(p));
          return ok(std::move(list));
        });

  route(
      server, "POST", "/api/v1/projects",
      [this](const auto& req, const Account& account) -> Result<Reply> {
        auto body = parseObjectBody(req);
        if (!body)
          return body.error();
        auto name = requireString(*body, "name", kMaxNameBytes);
        if (!name)
          return name.error();
        const std::string trimmedName = trimmed(*name);
        if (trimmedName.empty())
          return Error::invalid("name must not be empty");
        auto kind = optionalString(*body, "kind", 32);
        if (!kind)
          return kind.error();
        const std::string kindValue = kind->value_or("fiction");
        if (auto valid = requireOneOf(kindValue, "kind", kKinds); !valid)
          return valid.error();
        auto brief = optionalString(*body, "brief", kMaxBriefBytes);
        if (!brief)
          return brief.error();
        auto id = store_.projects().createProject(
            account.id, newProject(trimmedName, kindValue, brief->value_or("")));
        if (!id)
          return id.error();
        return ok({{"id", *id}, {"projectId", *id}});
      },
      true);

  route(
      server, "POST", "/api/v1/projects/sample",
      [this](const auto&, const Account& account) -> Result<Reply> {
        auto id = store_.projects().createProject(account.id, sampleProject());
        if (!id)
          return id.error();
        return ok({{"projectId", *id}, {"id", *id}});
      },
      true);

  route(server, "POST", "/api/v1/projects/reorder",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          auto ids = requireStringArray(*body, "projectIds");
          if (!ids)
            return ids.error();
          if (auto done = store_.projects().reorderProjects(account.id, *ids); !done)
            return done.error();
          return ok();
        });

  route(server, "PATCH", "/api/v1/projects/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          ProjectPatch patch;
          auto name = optionalString(*body, "name", kMaxNameBytes);
          auto language = optionalString(*body, "language", 16);
          auto kind = optionalString(*body, "kind", 32);
          if (!name)
            return name.error();
          if (!language)
            return language.error();
          if (!kind)
            return kind.error();
          if (*name) {
            patch.name = trimmed(**name);
            if (patch.name->empty())
              return Error::invalid("name must not be empty");
          }
          if (*language) {
            if (auto valid = requireOneOf(**language, "language", kLanguages); !valid)
              return valid.error();
            patch.language = *language;
          }
          if (*kind) {
            if (auto valid = requireOneOf(**kind, "kind", kKinds); !valid)
              return valid.error();
            patch.kind = *kind;
          }
          if (!patch.name && !patch.language && !patch.kind)
            return Error::invalid("Nothing to change: send name, language or kind");
          if (auto done = store_.projects().updateProject(account.id, req.matches[1], patch); !done)
            return done.error();
          return ok();
        });

  route(server, "DELETE", "/api/v1/projects/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto removed = store_.projects().removeProject(account.id, req.matches[1]);
          if (!removed)
            return removed.error();
          const std::string id = req.matches[1];
          return ok(*removed == ProjectRemoval::Trashed ? Json{{"trashedProjectId", id}}
                                                        : Json{{"deletedProjectId", id}});
        });

  route(
      server, "POST", "/api/v1/projects/([^/]+)/brief",
      [this](const auto& req, const Account& account) -> Result<Reply> {
        auto id = store_.projects().ensureProjectBrief(account.id, req.matches[1], briefSeed(""));
        if (!id)
          return id.error();
        return ok({{"documentId", *id}});
      },
      true);

  route(server, "GET", "/api/v1/projects/([^/]+)/documents",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto docs = store_.documents().listDocuments(account.id, req.matches[1]);
          if (!docs)
            return docs.error();
          Json list = Json::array();
          for (const auto& d : *docs)
            list.push_back(documentJson(d));
          return ok(std::move(list));
        });

  route(
      server, "POST", "/api/v1/projects/([^/]+)/documents",
      [this](const auto& req, const Account& account) -> Result<Reply> {
        auto body = parseObjectBody(req);
        if (!body)
          return body.error();
        NodeSeed seed;
        auto nodeKind = optionalString(*body, "nodeKind", 16);
        if (!nodeKind)
          return nodeKind.error();
        seed.nodeKind = nodeKind->value_or("document");
        if (auto valid = requireOneOf(seed.nodeKind, "nodeKind", {"document", "folder"}); !valid)
          return valid.error();
        auto parent = optionalString(*body, "parentId", 200);
        if (!parent)
          return parent.error();
        seed.parentId = *parent;
        auto title = optionalString(*body, "title", kMaxTitleBytes);
        if (!title)
          return title.error();
        seed.title = trimmed(title->value_or(""));
        if (seed.title.empty())
          seed.title = seed.nodeKind == "folder" ? "New folder" : "New document";
        seed.contentJson = kEmptyDocumentJson;
        auto doc = store_.documents().createDocument(account.id, req.matches[1], seed);
        if (!doc)
          return doc.error();
        return ok({{"document", documentJson(*doc)}});
      },
      true);
}

void Api::installDocuments(httplib::Server& server) {
  route(server, "GET", "/api/v1/documents/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto doc = store_.documents().getDocument(account.id, req.matches[1]);
          if (!doc)
            return doc.error();
          return ok(documentJson(*doc));
        });

  route(server, "PUT", "/api/v1/documents/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          auto title = requireString(*body, "title", kMaxTitleBytes);
          if (!title)
            return title.error();
          DocumentPatch patch;
          patch.title = trimmed(*title);
          if (patch.title->empty())
            return Error::invalid("title must not be empty");
          if (auto done = store_.documents().updateDocument(account.id, req.matches[1], patch);
              !done)
            return done.error();
          return ok();
        });

  route(server, "PATCH", "/api/v1/documents/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          if (body->contains("markdown") || body->contains("updatedAt")) {
            if (body->contains("status") || body->contains("title"))
              return Error::invalid("A Markdown save takes markdown and updatedAt only; send "
                                    "status or title in a request of their own");
            auto write = readMarkdownSave(*body);
            if (!write)
              return write.error();
            return saveContent(store_, account, req.matches[1], *write);
          }
          DocumentPatch patch;
          auto status = optionalString(*body, "status", 16);
          auto title = optionalString(*body, "title", kMaxTitleBytes);
          if (!status)
            return status.error();
          if (!title)
            return title.error();
          if (*status) {
            if (auto valid = requireOneOf(**status, "status", kStatuses); !valid)
              return valid.error();
            patch.status = *status;
          }
          if (*title) {
            patch.title = trimmed(**title);
            if (patch.title->empty())
              return Error::invalid("title must not be empty");
          }
          if (!patch.status && !patch.title)
            return Error::invalid("Nothing to change: send status or title");
          if (auto done = store_.documents().updateDocument(account.id, req.matches[1], patch);
              !done)
            return done.error();
          return ok();
        });

  route(server, "DELETE", "/api/v1/documents/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto ids = store_.documents().trashDocument(account.id, req.matches[1]);
          if (!ids)
            return ids.error();
          return ok({{"trashedIds", *ids}});
        });

  route(server, "POST", "/api/v1/documents/([^/]+)/move",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          auto parent = requireNullableId(*body, "parentId");
          if (!parent)
            return parent.error();
          if (auto done = store_.documents().moveDocument(account.id, req.matches[1], *parent);
              !done)
            return done.error();
          return ok({{"movedDocumentId", req.matches[1]}});
        });

  route(server, "POST", "/api/v1/documents/reorder",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          auto ids = requireStringArray(*body, "documentIds");
          if (!ids)
            return ids.error();
          auto target = requireNullableId(*body, "targetDocumentId");
          if (!target)
            return target.error();
          auto moved = store_.documents().reorderDocuments(account.id, *ids, *target);
          if (!moved)
            return moved.error();
          return ok({{"movedDocumentId", *moved}});
        });

  route(server, "POST", "/api/v1/documents/status",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          auto ids = requireStringArray(*body, "documentIds");
          if (!ids)
            return ids.error();
          auto status = requireString(*body, "status", 16);
          if (!status)
            return status.error();
          if (auto valid = requireOneOf(*status, "status", kStatuses); !valid)
            return valid.error();
          if (auto done = store_.documents().setDocumentsStatus(account.id, *ids, *status); !done)
            return done.error();
          return ok();
        });

  route(
      server, "POST", "/api/v1/documents/([^/]+)/duplicate",
      [this](const auto& req, const Account& account) -> Result<Reply> {
        auto doc = store_.documents().duplicateDocument(account.id, req.matches[1]);
        if (!doc)
          return doc.error();
        return ok({{"document", documentJson(*doc)}});
      },
      true);

  route(server, "PUT", "/api/v1/documents/([^/]+)/content",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          auto write = readContent(req, *body);
          if (!write)
            return write.error();
          auto base = readBase(*body);
          if (!base)
            return base.error();
          write->base = *base;
          return saveContent(store_, account, req.matches[1], *write);
        });

  route(server, "GET", "/api/v1/documents/([^/]+)/pulse",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto doc = store_.documents().getDocument(account.id, req.matches[1]);
          if (!doc)
            return doc.error();
          const Json full = documentJson(*doc);
          return ok({{"pulse",
                      {{"documentId", doc->id},
                       {"updatedAt", full["updatedAt"]},
                       {"connectorActivity", full["connectorActivity"]}}}});
        });
}

void Api::installVersionsAndAnnotations(httplib::Server& server) {
  route(
      server, "POST", "/api/v1/documents/([^/]+)/versions",
      [this](const auto& req, const Account& account) -> Result<Reply> {
        auto body = parseObjectBody(req);
        if (!body)
          return body.error();
        auto summary = optionalString(*body, "summary", kMaxSummaryBytes);
        if (!summary)
          return summary.error();
        auto version = store_.versions().createVersion(account.id, req.matches[1],
                                                       trimmed(summary->value_or("")));
        if (!version)
          return version.error();
        return ok({{"version", versionJson(*version)}});
      },
      true);

  route(server, "GET", "/api/v1/documents/([^/]+)/versions",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto versions = store_.versions().listVersions(account.id, req.matches[1]);
          if (!versions)
            return versions.error();
          Json list = Json::array();
          for (const auto& v : *versions)
            list.push_back(versionJson(v));
          return ok({{"versions", std::move(list)}, {"versionCount", versions->size()}});
        });

  route(server, "GET", "/api/v1/document-versions/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto v = store_.versions().readVersion(account.id, req.matches[1]);
          if (!v)
            return v.error();
          Json version = versionJson(v->info);
          version["contentJson"] = v->contentJson;
          version["contentText"] = v->contentText;
          return ok({{"version", std::move(version)}});
        });

  route(server, "POST", "/api/v1/document-versions/([^/]+)/restore",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto outcome = store_.versions().restoreVersion(account.id, req.matches[1]);
          if (!outcome)
            return outcome.error();
          return ok(saveOutcomeJson(*outcome));
        });

  route(
      server, "POST", "/api/v1/documents/([^/]+)/annotations",
      [this](const auto& req, const Account& account) -> Result<Reply> {
        auto body = parseObjectBody(req);
        if (!body)
          return body.error();
        auto from = requireInteger(*body, "rangeFrom");
        auto to = requireInteger(*body, "rangeTo");
        if (!from)
          return from.error();
        if (!to)
          return to.error();
        if (*from < 0 || *to < *from)
          return Error::invalid("rangeFrom and rangeTo must satisfy 0 <= rangeFrom <= rangeTo");
        auto quote = optionalString(*body, "quote", kMaxNoteBytes);
        if (!quote)
          return quote.error();
        auto text = requireString(*body, "body", kMaxNoteBytes);
        if (!text)
          return text.error();
        Annotation a;
        a.rangeFrom = *from;
        a.rangeTo = *to;
        a.quote = quote->value_or("");
        a.body = *text;
        a.state = "open";
        auto created = store_.annotations().createAnnotation(account.id, req.matches[1], a);
        if (!created)
          return created.error();
        return ok({{"id", created->id}, {"annotation", annotationJson(*created)}});
      },
      true);

  route(server, "PATCH", "/api/v1/annotations/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          auto text = optionalString(*body, "body", kMaxNoteBytes);
          auto state = optionalString(*body, "state", 16);
          if (!text)
            return text.error();
          if (!state)
            return state.error();
          if (*state)
            if (auto valid = requireOneOf(**state, "state", kAnnotationStates); !valid)
              return valid.error();
          if (!*text && !*state)
            return Error::invalid("Nothing to change: send body or state");
          if (auto done =
                  store_.annotations().updateAnnotation(account.id, req.matches[1], *text, *state);
              !done)
            return done.error();
          return ok();
        });

  route(server, "DELETE", "/api/v1/annotations/([^/]+)",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          if (auto done = store_.annotations().deleteAnnotation(account.id, req.matches[1]); !done)
            return done.error();
          return ok({{"deletedId", req.matches[1]}});
        });
}

void Api::installTrash(httplib::Server& server) {
  route(server, "GET", "/api/v1/trash",
        [this](const auto&, const Account& account) -> Result<Reply> {
          auto trash = store_.trash().listTrash(account.id);
          if (!trash)
            return trash.error();
          Json documents = Json::array();
          for (const auto& d : trash->documents)
            documents.push_back({{"id", d.id},
                                 {"title", d.title},
                                 {"nodeKind", d.nodeKind},
                                 {"projectName", d.projectName},
                                 {"itemsInside", d.itemsInside},
                                 {"deletedAt", formatTimestamp(d.deletedAt)}});
          Json projects = Json::array();
          for (const auto& p : trash->projects)
            projects.push_back(
                {{"id", p.id}, {"name", p.name}, {"deletedAt", formatTimestamp(p.deletedAt)}});
          return ok({{"documents", std::move(documents)}, {"projects", std::move(projects)}});
        });

  route(server, "POST", "/api/v1/trash",
        [this](const auto& req, const Account& account) -> Result<Reply> {
          auto body = parseObjectBody(req);
          if (!body)
            return body.error();
          auto action = requireString(*body, "action", 16);
          auto kind = requireString(*body, "kind", 16);
          auto id = requireString(*body, "id", 200);
          if (!action)
            return action.error();
          if (!kind)
            return kind.error();
          if (!id)
            return id.error();
          if (auto valid = requireOneOf(*action, "action", {"restore", "delete"}); !valid)
            return valid.error();
          if (auto valid = requireOneOf(*kind, "kind", {"document", "project"}); !valid)
            return valid.error();
          if (*action == "restore") {
            auto restored = *kind == "document" ? store_.trash().restoreDocument(account.id, *id)
                                                : store_.trash().restoreProject(account.id, *id);
            if (!restored)
              return restored.error();
            return ok({{"restoredId", *restored}});
          }
          if (*kind == "document") {
            auto deleted = store_.trash().deleteDocumentForever(account.id, *id);
            if (!deleted)
              return deleted.error();
            return ok({{"deletedId", *deleted}});
          }
          auto listing = store_.trash().listTrash(account.id);
          if (!listing)
            return listing.error();
          const bool trashed = std::any_of(listing->projects.begin(), listing->projects.end(),
                                           [&](const TrashedProject& p) { return p.id == *id; });
          if (!trashed)
            return Error::notFound("No trashed project " + *id);
          auto removed = store_.projects().removeProject(account.id, *id);
          if (!removed)
            return removed.error();
          return ok({{"deletedId", *id}});
        });

  route(server, "DELETE", "/api/v1/trash",
        [this](const auto&, const Account& account) -> Result<Reply> {
          auto removed = store_.trash().emptyTrash(account.id);
          if (!removed)
            return removed.error();
          return ok({{"removed", *removed}});
        });
}

// The connector: an outside client (an assistant) reads and writes the author's documents with
// the account's connector token, naming itself in `client`. Its reads and writes are what the
// pulse's `connectorActivity` reports; before it writes, the text as it stood is kept as a
// version of kind "agent".
void Api::connectorRoute(httplib::Server& server, const char* method, const char* pattern,
                         Handler handler) {
  registerRoute(
      server, method, pattern,
      [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        const std::string header = req.get_header_value("Authorization");
        if (header.rfind("Bearer ", 0) != 0) {
          res.set_header("WWW-Authenticate", "Bearer");
          return sendError(res, Error{ErrorKind::Refused, "A connector token is required", 401});
        }
        auto account = store_.auth().findAccountByConnectorToken(secretDigest(header.substr(7)));
        if (!account)
          return sendError(res, Error{ErrorKind::Refused, "The connector token is not valid", 401});
        answer(res, handler(req, *account));
      });
}

void Api::installConnector(httplib::Server& server) {
  // Issues a new connector token for the signed-in account; the previous one stops working.
  route(server, "POST", "/api/v1/connector/token",
        [this](const auto&, const Account& account) -> Result<Reply> {
          const std::string token = "wct_" + randomUrlSafe(32);
          if (auto saved = store_.auth().setConnectorToken(account.id, secretDigest(token)); !saved)
            return saved.error();
          return ok({{"connectorToken", token}});
        });

  connectorRoute(
      server, "GET", "/connector/v1/projects",
      [this](const auto&, const Account& account) -> Result<Reply> {
        auto projects = store_.projects().loadProjects(account.id, std::nullopt);
        if (!projects)
          return projects.error();
        Json list = Json::array();
        for (const auto& p : *projects) {
          Json nodes = Json::array();
          for (const auto& d : p.documents)
            nodes.push_back({{"id", d.id},
                             {"parentId", optionalJson(d.parentId)},
                             {"nodeKind", d.nodeKind},
                             {"title", d.title},
                             {"updatedAt", formatTimestamp(d.updatedAt)}});
          list.push_back({{"id", p.id}, {"name", p.name}, {"documents", std::move(nodes)}});
        }
        return ok({{"projects", std::move(list)}});
      });

  connectorRoute(
      server, "GET", "/connector/v1/documents/([^/]+)",
      [this](const auto& req, const Account& account) -> Result<Reply> {
        const std::string client = trimmed(req.get_param_value("client"));
        if (client.empty() || client.size() > kMaxClientNameBytes)
          return Error::invalid("client must name the outside client (query parameter)");
        if (auto read = store_.documents().recordConnectorRead(account.id, req.matches[1], client);
            !read)
          return read.error();
        auto doc = store_.documents().getDocument(account.id, req.matches[1]);
        if (!doc)
          return doc.error();
        return ok({{"document", documentJson(*doc)}});
      });

  connectorRoute(server, "PUT", "/connector/v1/documents/([^/]+)/content",
                 [this](const auto& req, const Account& account) -> Result<Reply> {
                   auto body = parseObjectBody(req);
                   if (!body)
                     return body.error();
                   auto client = requireString(*body, "client", kMaxClientNameBytes);
                   if (!client)
                     return client.error();
                   auto write = readContent(req, *body);
                   if (!write)
                     return write.error();
                   write->connectorClient = trimmed(*client);
                   if (write->connectorClient.empty())
                     return Error::invalid("client must name the outside client");
                   if (body->contains("updatedAt")) {
                     auto base = readBase(*body);
                     if (!base)
                       return base.error();
                     write->base = *base;
                   }
                   auto outcome =
                       store_.documents().writeContent(account.id, req.matches[1], *write);
                   if (!outcome)
                     return outcome.error();
                   return ok(saveOutcomeJson(*outcome));
                 });
}

} // namespace wrendle::service
