// ServiceClient and the named operations against the fake transport: what each call sends and
// how answers and refusals come back.
#include "base/log.hpp"
#include "base/runtime/manual_loop.hpp"
#include "client/ports/fake_http_client.hpp"
#include "client/service/api_error.hpp"
#include "client/service/operations.hpp"
#include "client/service/service_client.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace wrendle::client::service {
namespace {

using ports::FakeHttpClient;
using runtime::Task;

constexpr const char* kOrigin = "https://svc.example";

struct Fixture {
  runtime::ManualLoop loop;
  FakeHttpClient http{loop};
  ServiceClient client{loop, http, kOrigin};
  std::optional<std::string> token = "header.eyJpc3MiOiJodHRwczovL2lkIn0.sig";

  Fixture() {
    client.setTokenProvider([this]() -> Task<std::optional<std::string>> { return give(token); });
    http.setRoute([](const ports::HttpRequest&) { return FakeHttpClient::json(200, "{}"); });
  }
  static Task<std::optional<std::string>> give(std::optional<std::string> token) {
    co_return token;
  }
  const ports::HttpRequest& last() const { return http.requests().back(); }
};

TEST(ServiceClient, NoTokenMeansNoSessionAndNoRequest) {
  Fixture f;
  f.token.reset();
  auto r = runtime::runSync(f.loop, f.client.get("/api/v1/projects"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isApiError(r.error()));
  EXPECT_EQ(r.error().status, 401);
  EXPECT_EQ(r.error().message, "No session");
  EXPECT_TRUE(f.http.requests().empty());

  runtime::ManualLoop loop;
  FakeHttpClient http(loop);
  ServiceClient bare(loop, http, kOrigin); // no provider installed yet
  auto early = runtime::runSync(loop, bare.post("/api/v1/projects", json::object()));
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().status, 401);
  EXPECT_TRUE(http.requests().empty());
}

TEST(ServiceClient, HeadersInOrderAndContentTypeOnlyWithABody) {
  using Call = std::function<Task<json>(ServiceClient&)>;
  struct Row {
    const char* label;
    Call call;
    std::string method;
    ports::HeaderList headers;
    std::string body;
  };
  const std::string bearer = "Bearer header.eyJpc3MiOiJodHRwczovL2lkIn0.sig";
  const Row rows[] = {
      {"GET",
       [](ServiceClient& c) {
         return c.get("/api/v1/p", {{"X-Trace", "1"}});
       },
       "GET",
       {{"X-Trace", "1"}, {"Authorization", bearer}},
       ""},
      {"POST {} has a body",
       [](ServiceClient& c) { return c.post("/api/v1/p", json::object()); },
       "POST",
       {{"Authorization", bearer}, {"Content-Type", "application/json"}},
       "{}"},
      {"caller's Authorization and Content-Type replaced",
       [](ServiceClient& c) {
         return c.put("/api/v1/p", {{"a", 1}},
                      {{"authorization", "Bearer stolen"},
                       {"Content-Type", "text/plain"},
                       {"Idempotency-Key", "k"}});
       },
       "PUT",
       {{"Idempotency-Key", "k"}, {"Authorization", bearer}, {"Content-Type", "application/json"}},
       R"({"a":1})"},
      {"PATCH",
       [](ServiceClient& c) {
         return c.patch("/api/v1/p", {{"b", nullptr}});
       },
       "PATCH",
       {{"Authorization", bearer}, {"Content-Type", "application/json"}},
       R"({"b":null})"},
      {"DELETE has no Content-Type",
       [](ServiceClient& c) { return c.del("/api/v1/p"); },
       "DELETE",
       {{"Authorization", bearer}},
       ""},
  };
  for (const auto& row : rows) {
    Fixture f;
    auto r = runtime::runSync(f.loop, row.call(f.client));
    ASSERT_TRUE(r.ok()) << row.label;
    EXPECT_EQ(f.last().method, row.method) << row.label;
    EXPECT_EQ(f.last().url, std::string(kOrigin) + "/api/v1/p") << row.label;
    EXPECT_EQ(f.last().headers, row.headers) << row.label;
    EXPECT_EQ(f.last().body, row.body) << row.label;
  }
}

TEST(ServiceClient, AnswersRefusalsAndTransportFailures) {
  const std::string page = "/api/v1/x is not on this server (it answered with a page, not JSON)."
                           " The API is https://svc.example; an endpoint that only exists on a "
                           "branch will 404 here until it is deployed.";
  struct Row {
    const char* label;
    Result<FakeHttpClient::Reply> reply;
    ErrorKind kind; // Internal: success expected
    int status;
    std::string message;
  };
  auto reply = [](int status, std::string body, std::string statusText = "") {
    FakeHttpClient::Reply r = FakeHttpClient::json(status, std::move(body));
    r.statusText = std::move(statusText);
    return Result<FakeHttpClient::Reply>(std::move(r));
  };
  FakeHttpClient::Reply cut = FakeHttpClient::json(500, "");
  cut.chunks = {"partial"};
  cut.statusText = "";
  cut.bodyError = Error::offline("connection dropped");
  const Row rows[] = {
      {"JSON answer", reply(200, R"({"a":1})"), ErrorKind::Internal, 0, ""},
      {"empty success body", reply(200, ""), ErrorKind::Invalid, 0, ""},
      {"HTML success body", reply(200, "<html></html>"), ErrorKind::Invalid, 0, ""},
      {"404 page", reply(404, "<!DOCTYPE html><html>nope</html>", "Not Found"), ErrorKind::Http,
       404, page},
      {"404 JSON cut to 300", reply(404, std::string(400, 'j')), ErrorKind::Http, 404,
       std::string(300, 'j')},
      {"500 empty body: status text", reply(500, "", "Internal Server Error"), ErrorKind::Http, 500,
       "Internal Server Error"},
      {"409 a 10 MB reason reads as empty", reply(409, std::string(10 << 20, 'r'), "Conflict"),
       ErrorKind::Http, 409, "Conflict"},
      {"unreadable refusal body", Result<FakeHttpClient::Reply>(cut), ErrorKind::Http, 500,
       "Internal Server Error"},
      {"offline", Error::offline("could not connect"), ErrorKind::Offline, 0, "could not connect"},
      {"tls", Error::tls("bad certificate"), ErrorKind::Tls, 0, "bad certificate"},
      {"timeout", Error::timeout("too slow"), ErrorKind::Timeout, 0, "too slow"},
  };
  for (const auto& row : rows) {
    Fixture f;
    f.http.enqueue(row.reply);
    auto r = runtime::runSync(f.loop, f.client.get("/api/v1/x"));
    if (row.kind == ErrorKind::Internal) {
      ASSERT_TRUE(r.ok()) << row.label;
      EXPECT_EQ(*r, json({{"a", 1}})) << row.label;
      continue;
    }
    ASSERT_FALSE(r.ok()) << row.label;
    EXPECT_EQ(r.error().kind, row.kind) << row.label;
    EXPECT_EQ(isApiError(r.error()), row.kind == ErrorKind::Http) << row.label;
    if (row.kind != ErrorKind::Invalid) {
      EXPECT_EQ(r.error().status, row.status) << row.label;
      EXPECT_EQ(r.error().message, row.message) << row.label;
    }
  }
}

TEST(ServiceClient, WarnLineForAccessRefusalsOnly) {
  for (int status : {401, 403, 404, 400, 500}) {
    log::ScopedTestSink logs;
    Fixture f;
    f.http.enqueue(FakeHttpClient::json(status, "no"));
    (void)runtime::runSync(f.loop, f.client.get("/api/v1/x"));
    const bool warned = logs.contains("session", "api " + std::to_string(status) +
                                                     " /api/v1/x \u2192 server=https://svc.example"
                                                     " issuer=https://id azp=none expiresIn=?s");
    EXPECT_EQ(warned, status == 401 || status == 403 || status == 404) << status;
    for (const auto& record : logs.records()) {
      EXPECT_EQ(record.message.find("sig"), std::string::npos);
    }
  }
}

TEST(ServiceClient, ForwardAddsTheBearerAndKeepsTheAnswerUnread) {
  Fixture f;
  FakeHttpClient::Reply stream = FakeHttpClient::json(502, "");
  stream.chunks = {"data: 1\n\n", "data: 2\n\n"};
  f.http.enqueue(stream);
  auto r = runtime::runSync(
      f.loop, f.client.forward("POST", "/api/v1/wrendle/basic-chat?x=1",
                               {{"Authorization", "Bearer page"}, {"Accept", "text/event-stream"}},
                               "{\"q\":1}"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->head.status, 502);
  EXPECT_EQ(f.last().url, std::string(kOrigin) + "/api/v1/wrendle/basic-chat?x=1");
  EXPECT_EQ(f.last().headers.at(0).first, "Accept");
  EXPECT_EQ(f.last().headers.at(1).second, "Bearer header.eyJpc3MiOiJodHRwczovL2lkIn0.sig");
  EXPECT_EQ(f.last().body, "{\"q\":1}");
  auto first = runtime::runSync(f.loop, r->body.read());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->value_or(""), "data: 1\n\n");

  Fixture g;
  g.token.reset();
  auto refused = runtime::runSync(g.loop, g.client.forward("GET", "/api/v1/projects?a=b", {}, "x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Not signed in: /api/v1/projects needs a Wrendle session.");
  EXPECT_TRUE(g.http.requests().empty());
}

// The shell's proxy sends what relativeRequest prepares; the target must stay a path of the
// service's origin whatever the page asks for.
TEST(ServiceClient, RelativeRequestsStayUnderTheServiceApi) {
  struct Row {
    const char* label;
    std::string method;
    std::string target;
    std::string error; // "" when the request is made
  };
  const Row rows[] = {
      {"GET drops the body", "GET", "/api/v1/projects?a=b", ""},
      {"POST keeps the body", "POST", "/api/v1/wrendle/basic-chat", ""},
      {"another API version", "GET", "/api/v2/projects", "not a service path: /api/v2/projects"},
      {"another host", "GET", "//evil.example/api/v1/x",
       "not a service path: //evil.example/api/v1/x"},
      {"no leading slash", "GET", "api/v1/x", "not a service path: api/v1/x"},
      {"a space", "GET", "/api/v1/x y", "not a service path: /api/v1/x y"},
      {"a line break", "GET", "/api/v1/x\r\nHost: evil",
       "not a service path: /api/v1/x\r\nHost: evil"},
      {"a fragment", "GET", "/api/v1/x#f", "not a service path: /api/v1/x#f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    auto r = runtime::runSync(f.loop, f.client.relativeRequest(row.method, row.target,
                                                               {{"Authorization", "Bearer page"},
                                                                {"Cookie", "c=1"},
                                                                {"Accept", "application/json"}},
                                                               "{\"q\":1}"));
    if (!row.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, row.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->url, std::string(kOrigin) + row.target);
    EXPECT_EQ(r->headers, (ports::HeaderList{{"Accept", "application/json"},
                                             {"Authorization", "Bearer " + *f.token}}));
    EXPECT_EQ(r->body, row.method == "GET" ? "" : "{\"q\":1}");
    EXPECT_TRUE(f.http.requests().empty()) << "prepared, not sent";
  }
}

// ---- named operations: what each sends

struct OpRow {
  const char* label;
  std::function<Task<void>(ServiceClient&)> call;
  std::string method;
  std::string path;
  std::string body; // "" for none
};

template <typename T> Task<void> drop(Task<T> task) {
  Result<T> r = co_await std::move(task);
  (void)r;
}

TEST(Operations, RequestsAsTheProtocolStatesThem) {
  using namespace api;
  auto op = [](auto fn) { return std::function<Task<void>(ServiceClient&)>(fn); };
  const OpRow rows[] = {
      {"loadWorkspace", op([](ServiceClient& c) { return drop(loadWorkspace(c)); }), "GET",
       "/api/v1/workspace", ""},
      {"loadProject", op([](ServiceClient& c) { return drop(loadProject(c, "p 1")); }), "GET",
       "/api/v1/workspace?projectId=p%201", ""},
      {"createProject",
       op([](ServiceClient& c) { return drop(createProject(c, "Novel", "fiction", "")); }), "POST",
       "/api/v1/projects", R"({"brief":"","kind":"fiction","name":"Novel"})"},
      {"createSampleProject", op([](ServiceClient& c) { return drop(createSampleProject(c)); }),
       "POST", "/api/v1/projects/sample", "{}"},
      {"setProjectLanguage", op([](ServiceClient& c) { return setProjectLanguage(c, "p1", "it"); }),
       "PATCH", "/api/v1/projects/p1", R"({"language":"it"})"},
      {"reorderProjects", op([](ServiceClient& c) {
         return reorderProjects(c, {"b", "a"});
       }),
       "POST", "/api/v1/projects/reorder", R"({"projectIds":["b","a"]})"},
      {"trashProject", op([](ServiceClient& c) { return drop(trashProject(c, "p/../x")); }),
       "DELETE", "/api/v1/projects/p%2F..%2Fx", ""},
      {"createDocument without title", op([](ServiceClient& c) {
         return drop(createDocument(c, "p1", std::nullopt, std::nullopt));
       }),
       "POST", "/api/v1/projects/p1/documents", R"({"nodeKind":"document","parentId":null})"},
      {"createFolder",
       op([](ServiceClient& c) { return drop(createFolder(c, "p1", "f0", "Part One")); }), "POST",
       "/api/v1/projects/p1/documents",
       R"({"nodeKind":"folder","parentId":"f0","title":"Part One"})"},
      {"renameDocument", op([](ServiceClient& c) { return renameDocument(c, "d1", "T"); }), "PUT",
       "/api/v1/documents/d1", R"({"title":"T"})"},
      {"reorderDocuments without target",
       op([](ServiceClient& c) { return drop(reorderDocuments(c, {"d1"}, std::nullopt)); }), "POST",
       "/api/v1/documents/reorder", R"({"documentIds":["d1"],"targetDocumentId":null})"},
      {"saveDocumentContent without a seen time", op([](ServiceClient& c) {
         return drop(saveDocumentContent(c, "d1", {{"type", "doc"}}, "Hi", std::nullopt));
       }),
       "PUT", "/api/v1/documents/d1/content",
       R"({"contentJson":{"type":"doc"},"contentText":"Hi","updatedAt":"1970-01-01T00:00:00.000Z"})"},
      {"saveDocument (Markdown)",
       op([](ServiceClient& c) { return drop(saveDocument(c, "d1", "# T", "t0")); }), "PATCH",
       "/api/v1/documents/d1", R"({"markdown":"# T","updatedAt":"t0"})"},
      {"readDocumentPulse", op([](ServiceClient& c) { return drop(readDocumentPulse(c, "d1")); }),
       "GET", "/api/v1/documents/d1/pulse", ""},
      {"createCardProfileDocument source",
       op([](ServiceClient& c) { return drop(createCardProfileDocument(c, "source", "s1")); }),
       "POST", "/api/v1/bibliography/s1/profile", "{}"},
      {"readDocumentVersion",
       op([](ServiceClient& c) { return drop(readDocumentVersion(c, "v1")); }), "GET",
       "/api/v1/document-versions/v1", ""},
      {"createAnnotation",
       op([](ServiceClient& c) { return drop(createAnnotation(c, "d1", 3, 9, "q", "b")); }), "POST",
       "/api/v1/documents/d1/annotations", R"({"body":"b","quote":"q","rangeFrom":3,"rangeTo":9})"},
      {"restoreProject", op([](ServiceClient& c) { return drop(restoreProject(c, "p1")); }), "POST",
       "/api/v1/trash", R"({"action":"restore","id":"p1","kind":"project"})"},
      {"emptyTrash", op([](ServiceClient& c) { return drop(emptyTrash(c)); }), "DELETE",
       "/api/v1/trash", ""},
      {"createCharterItem", op([](ServiceClient& c) { return drop(createCharterItem(c, "p1")); }),
       "POST", "/api/v1/projects/p1/charter", R"({"category":"watchlist"})"},
      {"deleteLocations", op([](ServiceClient& c) { return drop(deleteLocations(c, {"l1"})); }),
       "POST", "/api/v1/locations/delete", R"({"ids":["l1"]})"},
      {"setLocationEvidenceStatus",
       op([](ServiceClient& c) { return setLocationEvidenceStatus(c, "l1", "e1", "accepted"); }),
       "PATCH", "/api/v1/locations/l1/evidence/e1", R"({"status":"accepted"})"},
      {"deleteGoal", op([](ServiceClient& c) { return deleteGoal(c, "g1"); }), "DELETE",
       "/api/v1/goals/g1", ""},
      {"branchThread", op([](ServiceClient& c) { return drop(branchThread(c, "t1", "m9")); }),
       "POST", "/api/v1/ai/threads/branch", R"({"threadId":"t1","uptoMessageId":"m9"})"},
      {"saveUserSettings", op([](ServiceClient& c) {
         return drop(saveUserSettings(c, {{"theme", "dark"}}));
       }),
       "PUT", "/api/v1/settings", R"({"settings":{"theme":"dark"}})"},
      {"suggestChecklistItem", op([](ServiceClient& c) {
         return suggestChecklistItem(c, "p1", std::nullopt, "T", "D", "style");
       }),
       "POST", "/api/v1/projects/p1/suggestions",
       R"({"category":"style","description":"D","documentId":null,"kind":"checklist","title":"T"})"},
      {"markAnnouncementsRead", op([](ServiceClient& c) {
         return markAnnouncementsRead(c, {"a1", "a2"});
       }),
       "POST", "/api/v1/announcements", R"({"action":"read","ids":["a1","a2"]})"},
  };
  for (const auto& row : rows) {
    Fixture f;
    (void)runtime::runSync(f.loop, row.call(f.client));
    ASSERT_EQ(f.http.requests().size(), 1u) << row.label;
    EXPECT_EQ(f.last().method, row.method) << row.label;
    EXPECT_EQ(f.last().url, std::string(kOrigin) + row.path) << row.label;
    EXPECT_EQ(f.last().body, row.body) << row.label;
  }
}

TEST(Operations, AnswerExtraction) {
  using namespace api;
  struct Row {
    const char* label;
    std::string answer;
    std::function<Task<std::string>(ServiceClient&)> call;
    std::string expected; // "!" prefix: the error message expected
  };
  auto str = [](auto fn) { return std::function<Task<std::string>(ServiceClient&)>(fn); };
  const Row rows[] = {
      {"trash answers trashed", R"({"trashedProjectId":"t","deletedProjectId":"d"})",
       str([](ServiceClient& c) { return trashProject(c, "p"); }), "t"},
      {"trash falls back to deleted", R"({"deletedProjectId":"d"})",
       str([](ServiceClient& c) { return trashProject(c, "p"); }), "d"},
      {"delete prefers deleted", R"({"trashedProjectId":"t","deletedProjectId":"d"})",
       str([](ServiceClient& c) { return deleteProject(c, "p"); }), "d"},
      {"nested document id", R"({"document":{"id":"d7"}})",
       str([](ServiceClient& c) { return duplicateDocument(c, "d"); }), "d7"},
      {"reorder falls back to the first id", "{}", str([](ServiceClient& c) {
         return reorderDocuments(c, {"x", "y"}, "z");
       }),
       "x"},
      {"missing field names it", R"({"other":1})",
       str([](ServiceClient& c) { return createCharacter(c, "p"); }),
       "!the service's answer to createCharacter has no `createdId`"},
      {"unknown card type: no request", "{}", str([](ServiceClient& c) -> Task<std::string> {
         return [](ServiceClient& c2) -> Task<std::string> {
           Result<ProfileDocument> r = co_await createCardProfileDocument(c2, "villain", "v");
           ProfileDocument doc = co_await runtime::orReturn(std::move(r));
           co_return doc.id;
         }(c);
       }),
       "!Unknown card type: villain"},
  };
  for (const auto& row : rows) {
    Fixture f;
    f.http.enqueue(FakeHttpClient::json(200, row.answer));
    auto r = runtime::runSync(f.loop, row.call(f.client));
    if (row.expected.starts_with("!")) {
      ASSERT_FALSE(r.ok()) << row.label;
      EXPECT_EQ(r.error().message, row.expected.substr(1)) << row.label;
    } else {
      ASSERT_TRUE(r.ok()) << row.label << ": " << r.error().message;
      EXPECT_EQ(*r, row.expected) << row.label;
    }
  }
}

TEST(Operations, SavesRefusalsGoneThingsAndTimestamps) {
  using namespace api;
  Fixture f;
  f.http.enqueue(FakeHttpClient::json(200, R"({"updatedAt":"2026-01-01T00:00:00.000Z"})"));
  auto accepted =
      runtime::runSync(f.loop, saveDocumentContent(f.client, "d", json::object(), "", "t"));
  ASSERT_TRUE(accepted.ok());
  EXPECT_TRUE(accepted->ok) << "an answer without ok counts as accepted";

  f.http.enqueue(FakeHttpClient::json(200, R"({"ok":false,"reason":"stale","writtenBy":"x"})"));
  auto refused =
      runtime::runSync(f.loop, saveDocumentContent(f.client, "d", json::object(), "", "t"));
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->reason.value_or(""), "stale");
  EXPECT_EQ(refused->writtenBy.value_or(""), "x");

  f.http.enqueue(FakeHttpClient::json(404, "gone"));
  auto gone = runtime::runSync(f.loop, deleteAnnotation(f.client, "a1"));
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
  f.http.enqueue(FakeHttpClient::json(200, R"({"deletedId":"a1"})"));
  auto deleted = runtime::runSync(f.loop, deleteAnnotation(f.client, "a1"));
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted->value_or(""), "a1");
  f.http.enqueue(FakeHttpClient::json(404, "no branching"));
  auto noBranch = runtime::runSync(f.loop, branchThread(f.client, "t", "m"));
  ASSERT_TRUE(noBranch.ok());
  EXPECT_FALSE(noBranch->has_value());
  f.http.enqueue(FakeHttpClient::json(404, "gone"));
  auto raised = runtime::runSync(f.loop, trashProject(f.client, "p"));
  ASSERT_FALSE(raised.ok());
  EXPECT_EQ(raised.error().status, 404);

  f.http.enqueue(FakeHttpClient::json(200, R"({"projects":[]})"));
  auto missing = runtime::runSync(f.loop, loadProject(f.client, "p"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  f.http.enqueue(FakeHttpClient::json(
      200,
      R"({"projects":[{"title":"2026-05-01T10:00:00+02:00","updatedAt":"2026-05-01T08:00:00Z"}],
              "ownerId":"u1"})"));
  auto workspace = runtime::runSync(f.loop, loadWorkspace(f.client));
  ASSERT_TRUE(workspace.ok());
  EXPECT_EQ(workspace->ownerId, "u1");
  EXPECT_EQ(workspace->projects.at(0).at("title"), "2026-05-01T08:00:00.000Z");
  EXPECT_EQ(workspace->projects.at(0).at("updatedAt"), "2026-05-01T08:00:00.000Z");

  f.http.enqueue(FakeHttpClient::json(200, R"([{"id":"a"}])"));
  auto list = runtime::runSync(f.loop, listAnnouncements(f.client));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 1u);
}

TEST(Operations, MovesAreSentOneAfterAnother) {
  Fixture f;
  f.http.hold();
  auto moved = std::make_shared<std::optional<Result<std::optional<std::string>>>>();
  runtime::TaskScope scope;
  auto run =
      [](Task<std::optional<std::string>> t,
         std::shared_ptr<std::optional<Result<std::optional<std::string>>>> out) -> Task<void> {
    Result<std::optional<std::string>> r = co_await std::move(t);
    out->emplace(std::move(r));
  };
  scope.spawn(run(api::moveDocuments(f.client, {"d1", "d2", "d3"}, std::nullopt), moved));
  f.loop.runUntilIdle();
  for (int sent = 1; sent <= 3; ++sent) {
    ASSERT_EQ(f.http.heldCount(), 1u) << "one request at a time";
    EXPECT_EQ(f.last().url,
              std::string(kOrigin) + "/api/v1/documents/d" + std::to_string(sent) + "/move");
    EXPECT_EQ(f.last().body, R"({"parentId":null})");
    f.http.release();
    f.http.hold();
    f.loop.runUntilIdle();
  }
  ASSERT_TRUE(moved->has_value());
  ASSERT_TRUE((*moved)->ok());
  EXPECT_EQ((**moved)->value_or(""), "d1");
}

} // namespace
} // namespace wrendle::client::service
