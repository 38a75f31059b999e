#include "base/log.hpp"
#include "shell/http/http_proxy.hpp"
#include "shell/http/test_servers.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wrendle::shell::http {
namespace {

using nlohmann::json;
using testing::addStreamingRoutes;
using testing::await;
using testing::closedPort;
using testing::LoopbackServer;
using testing::patternByte;
using testing::RawResponder;
using testing::SilentListener;

constexpr std::size_t kBigBodyBytes = 3 << 20; // several client read chunks

void addRoutes(LoopbackServer& s) {
  auto& svr = s.server();
  svr.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Seen", req.get_header_value("Content-Type"));
    res.set_content(req.body, "application/octet-stream");
  });
  svr.Get("/no-content", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  svr.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/plain");
  });
  svr.Get("/redirect",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/empty", 302); });
  svr.Post("/api/v1/whoami", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Authorization") + "|" + req.body, "text/plain");
  });
  addStreamingRoutes(s, kBigBodyBytes);
}

ProxyScope testScope(std::vector<std::string> extra = {}) {
  extra.push_back("https://service.example");
  Result<ProxyScope> scope = ProxyScope::create(extra);
  if (!scope)
    throw std::runtime_error(scope.error().message);
  return std::move(scope).value();
}

std::future<Result<std::string>> callAsync(HttpProxy& proxy, std::string_view command,
                                           const std::string& argsText) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  proxy.handle(command, argsText,
               [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
  return future;
}

Result<std::string> call(HttpProxy& proxy, std::string_view command, const json& args) {
  auto f = callAsync(proxy, command, args.dump());
  return await(f);
}

// The page's error text, or "ok:<answer>" so a mismatch shows what came back.
std::string errorText(const Result<std::string>& r) {
  return r ? "ok:" + *r : r.error().message;
}

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

json fetchArgs(const std::string& url, const std::string& method = "GET",
               json headers = json::array(), json data = nullptr) {
  return {
      {"clientConfig", {{"method", method}, {"url", url}, {"headers", headers}, {"data", data}}}};
}

std::uint64_t fetchRid(HttpProxy& proxy, const json& args) {
  Result<std::string> r = call(proxy, "http_fetch", args);
  if (!r)
    throw std::runtime_error("http_fetch failed: " + r.error().message);
  return json::parse(*r).get<std::uint64_t>();
}

json send(HttpProxy& proxy, std::uint64_t rid) {
  Result<std::string> r = call(proxy, "http_fetch_send", {{"rid", rid}});
  if (!r)
    throw std::runtime_error("http_fetch_send failed: " + r.error().message);
  return json::parse(*r);
}

// Decodes a read answer "[b,...,flag]" strictly: integers 0-255 separated by commas. (A JSON
// library would do, but is slow on megabytes of numbers in sanitizer builds.)
struct Piece {
  std::string bytes;
  int flag = -1;
};
Piece decodePiece(const std::string& text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
    throw std::runtime_error("not a byte array: " + text.substr(0, 40));
  }
  std::vector<int> values;
  int value = -1;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 255)
        throw std::runtime_error("not a byte in: " + text.substr(0, 40));
    } else if ((c == ',' || c == ']') && value >= 0) {
      values.push_back(value);
      value = -1;
    } else {
      throw std::runtime_error("not a byte array: " + text.substr(0, 40));
    }
  }
  Piece piece;
  piece.flag = values.back();
  values.pop_back();
  for (int v : values)
    piece.bytes.push_back(static_cast<char>(v));
  return piece;
}

// Reads a body to its end through http_fetch_read_body, checking the flag of every answer.
std::string readBody(HttpProxy& proxy, std::uint64_t bodyRid, std::size_t* reads = nullptr) {
  std::string body;
  for (std::size_t n = 1;; ++n) {
    Result<std::string> r = call(proxy, "http_fetch_read_body", {{"rid", bodyRid}});
    if (!r)
      throw std::runtime_error("read failed: " + r.error().message);
    Piece piece = decodePiece(*r);
    if (piece.flag == 1) {
      if (!piece.bytes.empty())
        throw std::runtime_error("end flag after bytes");
      if (reads)
        *reads = n;
      return body;
    }
    if (piece.flag != 0)
      throw std::runtime_error("bad flag: " + std::to_string(piece.flag));
    if (piece.bytes.empty())
      throw std::runtime_error("an empty piece that is not the end");
    body += piece.bytes;
  }
}

class HttpProxyTest : public ::testing::Test {
protected:
  void SetUp() override {
    addRoutes(server);
    server.start();
  }

  LoopbackServer server; // declared first: outlives the client and the proxy
  CurlHttpClient client;
  HttpProxy proxy{client, testScope(), HttpProxy::Limits{64, 4}};
};

TEST_F(HttpProxyTest, RequestAndResponseTravelIntact) {
  const json data = {0, 1, 127, 128, 255, 10, 13};
  std::uint64_t rid = fetchRid(
      proxy,
      fetchArgs(server.url("/echo"), "POST",
                json::array({{"Content-Type", "application/x-test"}, {"X-Other", "v"}}), data));
  json head = send(proxy, rid);
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server.url("/echo"));
  EXPECT_TRUE(head["headers"].is_array());
  EXPECT_NE(std::find(head["headers"].begin(), head["headers"].end(),
                      json::array({"X-Content-Type-Seen", "application/x-test"})),
            head["headers"].end())
      << head.dump();
  ASSERT_TRUE(head["rid"].is_number_unsigned());
  const std::uint64_t bodyRid = head["rid"];
  EXPECT_NE(bodyRid, rid);
  std::string body = readBody(proxy, bodyRid);
  EXPECT_EQ(body, std::string("\x00\x01\x7f\x80\xff\n\r", 7));
}

TEST_F(HttpProxyTest, EmptyAndAbsentBodies) {
  struct Row {
    const char* label;
    const char* path;
    int status;
    const char* finalPath;
    bool hasBody; // false: the body rid is closed from the start
  };
  const Row rows[] = {
      {"204 has no body", "/no-content", 204, "/no-content", false},
      {"empty 200: the first read is the single byte 1", "/empty", 200, "/empty", true},
      {"empty 200 after a redirect", "/redirect", 200, "/empty", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::uint64_t rid = fetchRid(proxy, fetchArgs(server.url(row.path)));
    json head = send(proxy, rid);
    EXPECT_EQ(head["status"], row.status);
    EXPECT_EQ(head["url"], server.url(row.finalPath));
    const std::uint64_t bodyRid = head["rid"];
    const std::string closed = "not_found: rid " + std::to_string(bodyRid) + " is closed";
    Result<std::string> first = call(proxy, "http_fetch_read_body", {{"rid", bodyRid}});
    EXPECT_EQ(errorText(first), row.hasBody ? "ok:[1]" : closed);
    // Ended: the body and its request are released; cancelling them now is a harmless no-op.
    EXPECT_EQ(errorText(call(proxy, "http_fetch_read_body", {{"rid", bodyRid}})), closed);
    EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel_body", {{"rid", bodyRid}})), "ok:null");
    EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", rid}})), "ok:null");
  }
}

TEST_F(HttpProxyTest, BodiesNobodyReadsGiveWayToNewRequests) {
  // The table holds 4 requests: one body being read, three nobody reads.
  auto answered = [&](const char* path) -> std::uint64_t {
    return send(proxy, fetchRid(proxy, fetchArgs(server.url(path))))["rid"];
  };
  const std::uint64_t reading = answered("/big");
  const std::uint64_t unread1 = answered("/empty");
  const std::uint64_t unread2 = answered("/empty");
  const std::uint64_t unread3 = answered("/empty");
  EXPECT_TRUE(
      startsWith(errorText(call(proxy, "http_fetch_read_body", {{"rid", reading}})), "ok:["));
  // A fifth request closes the body untouched longest.
  const std::uint64_t fifth = fetchRid(proxy, fetchArgs(server.url("/empty")));
  EXPECT_EQ(errorText(call(proxy, "http_fetch_read_body", {{"rid", unread1}})),
            "not_found: rid " + std::to_string(unread1) + " is closed");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_read_body", {{"rid", unread2}})), "ok:[1]");
  EXPECT_TRUE(
      startsWith(errorText(call(proxy, "http_fetch_read_body", {{"rid", reading}})), "ok:["));
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel_body", {{"rid", reading}})), "ok:null");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel_body", {{"rid", unread3}})), "ok:null");

  // Requests without a body yet are never closed to make room.
  const std::uint64_t hanging = fetchRid(proxy, fetchArgs(server.url("/hang")));
  auto pending = callAsync(proxy, "http_fetch_send", json{{"rid", hanging}}.dump());
  fetchRid(proxy, fetchArgs(server.url("/empty")));
  fetchRid(proxy, fetchArgs(server.url("/empty")));
  EXPECT_EQ(errorText(call(proxy, "http_fetch", fetchArgs(server.url("/empty")))),
            "refused: too many open requests (at most 4)");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", fifth}})), "ok:null");
  EXPECT_TRUE(call(proxy, "http_fetch", fetchArgs(server.url("/empty"))));
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", hanging}})), "ok:null");
  EXPECT_TRUE(startsWith(errorText(await(pending)), "cancelled: "));
}

TEST_F(HttpProxyTest, MultiMegabyteBodyStreamsInPieces) {
  std::uint64_t rid = fetchRid(proxy, fetchArgs(server.url("/big")));
  json head = send(proxy, rid);
  std::size_t reads = 0;
  std::string body = readBody(proxy, head["rid"], &reads);
  ASSERT_EQ(body.size(), kBigBodyBytes);
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != patternByte(i))
      FAIL() << "body differs at byte " << i;
  }
  // No single answer carries more than one client read chunk.
  EXPECT_GE(reads, kBigBodyBytes / kMaxReadChunkBytes + 1);
}

TEST_F(HttpProxyTest, CancelWhileTheHeadIsAwaited) {
  std::uint64_t rid = fetchRid(proxy, fetchArgs(server.url("/hang")));
  auto pending = callAsync(proxy, "http_fetch_send", json{{"rid", rid}}.dump());
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", rid}})), "ok:null");
  Result<std::string> sent = await(pending);
  EXPECT_TRUE(startsWith(errorText(sent), "cancelled: ")) << errorText(sent);
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", rid}})), "ok:null");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_send", {{"rid", rid}})),
            "not_found: rid " + std::to_string(rid) + " is closed");
}

TEST_F(HttpProxyTest, CancelBeforeSendingReleasesTheRequest) {
  std::uint64_t rid = fetchRid(proxy, fetchArgs(server.url("/empty")));
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", rid}})), "ok:null");
  EXPECT_TRUE(startsWith(errorText(call(proxy, "http_fetch_send", {{"rid", rid}})), "not_found: "));
}

TEST_F(HttpProxyTest, CancellingTheBodyAnswersThePendingRead) {
  std::uint64_t rid = fetchRid(proxy, fetchArgs(server.url("/stall-body")));
  const std::uint64_t bodyRid = send(proxy, rid)["rid"];
  std::string got;
  while (got.size() < 5) {
    Result<std::string> r = call(proxy, "http_fetch_read_body", {{"rid", bodyRid}});
    ASSERT_TRUE(r) << r.error().message;
    Piece piece = decodePiece(*r);
    ASSERT_EQ(piece.flag, 0);
    got += piece.bytes;
  }
  EXPECT_EQ(got, "hello");
  auto pending = callAsync(proxy, "http_fetch_read_body", json{{"rid", bodyRid}}.dump());
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel_body", {{"rid", bodyRid}})), "ok:null");
  Result<std::string> read = await(pending);
  EXPECT_TRUE(startsWith(errorText(read), "cancelled: ")) << errorText(read);
  EXPECT_TRUE(startsWith(errorText(call(proxy, "http_fetch_read_body", {{"rid", bodyRid}})),
                         "not_found: "));
  // The request went with its body.
  EXPECT_TRUE(startsWith(errorText(call(proxy, "http_fetch_send", {{"rid", rid}})), "not_found: "));
}

TEST_F(HttpProxyTest, CancellingTheRequestReleasesAnUnreadBody) {
  std::uint64_t rid = fetchRid(proxy, fetchArgs(server.url("/stall-body")));
  const std::uint64_t bodyRid = send(proxy, rid)["rid"];
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", rid}})), "ok:null");
  EXPECT_TRUE(startsWith(errorText(call(proxy, "http_fetch_read_body", {{"rid", bodyRid}})),
                         "not_found: "));
  // Released: the table has room for as many new requests as its limit (4).
  std::vector<std::uint64_t> rids;
  for (int i = 0; i < 4; ++i)
    rids.push_back(fetchRid(proxy, fetchArgs(server.url("/empty"))));
  EXPECT_EQ(errorText(call(proxy, "http_fetch", fetchArgs(server.url("/empty")))),
            "refused: too many open requests (at most 4)");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", rids[0]}})), "ok:null");
  EXPECT_TRUE(call(proxy, "http_fetch", fetchArgs(server.url("/empty"))));
}

TEST_F(HttpProxyTest, HandlesAreUsedForWhatTheyAre) {
  std::uint64_t rid = fetchRid(proxy, fetchArgs(server.url("/stall-body")));
  const std::uint64_t bodyRid = send(proxy, rid)["rid"];
  const std::string r = std::to_string(rid);
  const std::string b = std::to_string(bodyRid);
  EXPECT_EQ(errorText(call(proxy, "http_fetch_send", {{"rid", rid}})),
            "invalid: request " + r + " was already sent");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_read_body", {{"rid", rid}})),
            "invalid: rid " + r + " is a request, not a response body");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel", {{"rid", bodyRid}})),
            "invalid: rid " + b + " is a response body, not a request");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_cancel_body", {{"rid", rid}})),
            "invalid: rid " + r + " is a request, not a response body");
  EXPECT_EQ(errorText(call(proxy, "http_fetch_send", {{"rid", bodyRid}})),
            "invalid: rid " + b + " is a response body, not a request");
}

TEST_F(HttpProxyTest, MalformedArgumentsAreRefusedWithClearErrors) {
  const std::string url = server.url("/empty");
  auto withConfig = [&](json config) { return json{{"clientConfig", config}}.dump(); };
  auto withField = [&](const char* field, json value) {
    json config = {{"method", "GET"}, {"url", url}};
    config[field] = std::move(value);
    return withConfig(config);
  };
  struct Row {
    const char* label;
    std::string command;
    std::string args;
    std::string expected; // the error text, or how it starts
  };
  const Row rows[] = {
      {"not JSON", "http_fetch", "{", "invalid: arguments: invalid JSON: parse error"},
      {"not an object", "http_fetch", "[]", "invalid: arguments must be an object"},
      {"no clientConfig", "http_fetch", "{}", "invalid: clientConfig is missing"},
      {"clientConfig not an object", "http_fetch", R"({"clientConfig":5})",
       "invalid: clientConfig must be an object"},
      {"missing url", "http_fetch", withConfig({{"method", "GET"}}),
       "invalid: clientConfig.url must be a string"},
      {"url not a string", "http_fetch", withField("url", 5),
       "invalid: clientConfig.url must be a string"},
      {"url not a URL", "http_fetch", withField("url", "not a url"),
       "invalid: clientConfig.url is not a valid absolute URL (Bad scheme)"},
      {"relative url", "http_fetch", withField("url", "/api/v1/projects"),
       "invalid: clientConfig.url is not a valid absolute URL (Bad scheme)"},
      {"url without a host", "http_fetch", withField("url", "http:///"),
       "invalid: clientConfig.url is not a valid absolute URL (No host part in the URL)"},
      {"url outside the scope", "http_fetch", withField("url", "https://evil.example/x?token=1"),
       "refused: URL outside the proxy scope: https://evil.example"},
      {"service host as a subdomain", "http_fetch",
       withField("url", "https://service.example.evil.example/"),
       "refused: URL outside the proxy scope: https://service.example.evil.example"},
      {"missing method", "http_fetch", withConfig({{"url", url}}),
       "invalid: clientConfig.method must be a string"},
      {"bad method", "http_fetch", withField("method", "GE T"),
       "invalid: clientConfig.method is not a valid HTTP method"},
      {"headers not a list", "http_fetch", withField("headers", "x"),
       "invalid: clientConfig.headers must be a list of [name, value] pairs"},
      {"header not a pair", "http_fetch", withField("headers", json::array({{"a"}})),
       "invalid: clientConfig.headers[0] must be a [name, value] pair of strings"},
      {"header value not a string", "http_fetch", withField("headers", json::array({{"a", 1}})),
       "invalid: clientConfig.headers[0] must be a [name, value] pair of strings"},
      {"header name with a space", "http_fetch",
       withField("headers", json::array({{"X-Ok", "1"}, {"bad name", "v"}})),
       "invalid: clientConfig.headers[1] has an invalid header name"},
      {"header value with a line break", "http_fetch",
       withField("headers", json::array({{"X-A", "v\r\nInjected: 1"}})),
       "invalid: clientConfig.headers[0] has a line break or NUL in its value"},
      {"data not a list", "http_fetch", withField("data", "abc"),
       "invalid: clientConfig.data must be a list of bytes or null"},
      {"byte above 255", "http_fetch", withField("data", {1, 256}),
       "invalid: clientConfig.data[1] is not a byte (an integer from 0 to 255)"},
      {"negative byte", "http_fetch", withField("data", {-1}),
       "invalid: clientConfig.data[0] is not a byte (an integer from 0 to 255)"},
      {"fractional byte", "http_fetch", withField("data", {1.5}),
       "invalid: clientConfig.data[0] is not a byte (an integer from 0 to 255)"},
      {"string byte", "http_fetch", withField("data", {"a"}),
       "invalid: clientConfig.data[0] is not a byte (an integer from 0 to 255)"},
      {"boolean byte", "http_fetch", withField("data", {true}),
       "invalid: clientConfig.data[0] is not a byte (an integer from 0 to 255)"},
      {"body over the limit", "http_fetch", withField("data", std::vector<int>(65, 1)),
       "invalid: clientConfig.data is larger than 64 bytes"},
      {"rid missing", "http_fetch_send", "{}", "invalid: rid is missing"},
      {"rid a string", "http_fetch_send", R"({"rid":"1"})",
       "invalid: rid must be a positive integer"},
      {"rid zero", "http_fetch_read_body", R"({"rid":0})",
       "invalid: rid must be a positive integer"},
      {"rid negative", "http_fetch_cancel", R"({"rid":-3})",
       "invalid: rid must be a positive integer"},
      {"rid fractional", "http_fetch_cancel_body", R"({"rid":1.5})",
       "invalid: rid must be a positive integer"},
      {"unknown rid to send", "http_fetch_send", R"({"rid":999999})",
       "not_found: unknown rid 999999"},
      {"unknown rid to read", "http_fetch_read_body", R"({"rid":999999})",
       "not_found: unknown rid 999999"},
      {"unknown rid to cancel", "http_fetch_cancel", R"({"rid":999999})",
       "not_found: unknown rid 999999"},
      {"unknown rid to cancel a body", "http_fetch_cancel_body", R"({"rid":999999})",
       "not_found: unknown rid 999999"},
      {"unknown command", "http_fetch_nothing", "{}",
       "not_found: unknown command http_fetch_nothing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    log::ScopedTestSink logged;
    auto f = callAsync(proxy, row.command, row.args);
    const std::string got = errorText(await(f));
    EXPECT_TRUE(startsWith(got, row.expected)) << got;
    // Bad arguments and refusals leave a line in the log; nothing of a refused URL but its
    // origin reaches it.
    bool refusal = startsWith(got, "invalid: ") || startsWith(got, "refused: ");
    EXPECT_EQ(logged->contains("http", "proxy request refused: "), refusal);
    EXPECT_FALSE(logged->contains("http", "token=1"));
  }
}

// The page's relative /api/v1/ calls: the preparer (the core, in the app) answers later on a
// thread of its own with the address and the bearer token; the page's request is sent as it
// returns, and a refusal reaches the page as its text.
TEST_F(HttpProxyTest, RelativeServiceCallsGoThroughThePreparer) {
  std::vector<std::thread> preparers;
  std::vector<HttpRequest> seen;
  std::mutex seenMutex;
  proxy.setServiceCalls([&](HttpRequest call, std::function<void(Result<HttpRequest>)> done) {
    {
      std::lock_guard lock(seenMutex);
      seen.push_back(call);
    }
    preparers.emplace_back([this, call = std::move(call), done = std::move(done)]() mutable {
      if (call.url.starts_with("/api/v1/signed-out")) {
        done(Error::refused("Not signed in: /api/v1/signed-out needs a Wrendle session."));
        return;
      }
      call.url = server.url(call.url);
      call.headers.emplace_back("Authorization", "Bearer t0ken");
      done(std::move(call));
    });
  });

  std::uint64_t rid = fetchRid(
      proxy, fetchArgs("/api/v1/whoami", "POST", json::array({{"X-Page", "1"}}), {104, 105}));
  json head = send(proxy, rid);
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(readBody(proxy, head["rid"]), "Bearer t0ken|hi");

  Result<std::string> refused = call(proxy, "http_fetch", fetchArgs("/api/v1/signed-out"));
  EXPECT_EQ(errorText(refused),
            "refused: Not signed in: /api/v1/signed-out needs a Wrendle session.");
  EXPECT_EQ(errorText(call(proxy, "http_fetch", fetchArgs("//evil.example/api/v1/x"))),
            "invalid: clientConfig.url is not a valid absolute URL (Bad scheme)")
      << "a network-path reference is not a path of the page's origin";

  for (auto& t : preparers)
    t.join();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].url, "/api/v1/whoami");
  EXPECT_EQ(seen[0].headers, (HeaderList{{"X-Page", "1"}}));
}

TEST_F(HttpProxyTest, FieldsTheClientNeverSetsAreIgnored) {
  json args = fetchArgs(server.url("/empty"));
  args["clientConfig"]["maxRedirections"] = "anything";
  args["clientConfig"]["connectTimeout"] = -1;
  args["clientConfig"]["proxy"] = {{"all", "http://evil.example"}};
  args["clientConfig"]["danger"] = {{"acceptInvalidCerts", true}};
  std::uint64_t rid = fetchRid(proxy, args);
  EXPECT_EQ(send(proxy, rid)["status"], 200);
}

// The proxy follows redirects itself: every hop is checked against the scope like the first
// address (the client alone would follow up to 20 of them to any host and hand the page the
// last body).
TEST(HttpProxyRedirects, EveryHopIsCheckedAndFollowedAsBrowsersDo) {
  LoopbackServer other; // another loopback port: inside the scope, but another origin
  LoopbackServer server;
  auto seen = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " auth=" + req.get_header_value("Authorization") +
                        " type=" + req.get_header_value("Content-Type") + " body=" + req.body,
                    "text/plain");
  };
  other.server().Get("/seen", seen);
  other.start();
  server.server().Get("/seen", seen);
  server.server().Post("/seen", seen);
  auto redirect = [&](const char* path, int status, std::string to) {
    auto route = [status, to](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(to, status);
    };
    server.server().Get(path, route);
    server.server().Post(path, route);
  };
  redirect("/a/b/relative", 302, "../../seen");
  redirect("/see-other", 303, "/seen");
  redirect("/found", 302, "/seen");
  redirect("/temporary", 307, "/seen");
  redirect("/to-other-port", 307, other.url("/seen"));
  redirect("/outside", 302, "https://evil.example/steal");
  redirect("/outside-later", 302, "/outside");
  redirect("/to-file", 302, "file:///etc/passwd");
  redirect("/loop", 302, "/loop");
  server.start();
  CurlHttpClient client;
  HttpProxy proxy{client, testScope()};

  struct Row {
    const char* label;
    const char* method;
    const char* path;
    std::string result; // "<status> <final path> <body>", or the error the page sees
  };
  const Row rows[] = {
      {"relative address", "GET", "/a/b/relative", "200 /seen GET auth=Bearer t type= body="},
      {"303 turns a POST into a GET without its body", "POST", "/see-other",
       "200 /seen GET auth=Bearer t type= body="},
      {"302 turns a POST into a GET", "POST", "/found", "200 /seen GET auth=Bearer t type= body="},
      {"307 keeps the method and the body", "POST", "/temporary",
       "200 /seen POST auth=Bearer t type=text/plain body=draft"},
      {"another origin does not get the credentials", "GET", "/to-other-port",
       "200 /seen GET auth= type= body="},
      {"outside the scope", "GET", "/outside",
       "refused: redirect URL outside the proxy scope: https://evil.example"},
      {"outside the scope after a hop inside it", "GET", "/outside-later",
       "refused: redirect URL outside the proxy scope: https://evil.example"},
      {"not a web address", "GET", "/to-file", "refused: redirect URL "},
      {"endless", "GET", "/loop", "http: too many redirects (more than 20)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    log::ScopedTestSink logged;
    const bool post = std::string(row.method) == "POST";
    json headers = json::array({{"Authorization", "Bearer t"}});
    if (post) {
      headers.push_back({"Content-Type", "text/plain"});
    }
    Result<std::string> rid =
        call(proxy, "http_fetch",
             fetchArgs(server.url(row.path), row.method, headers,
                       post ? json::array({'d', 'r', 'a', 'f', 't'}) : json()));
    ASSERT_TRUE(rid) << rid.error().message;
    Result<std::string> head = call(proxy, "http_fetch_send", {{"rid", json::parse(*rid)}});
    std::string got;
    if (head) {
      json h = json::parse(*head);
      std::string url = h["url"];
      got = std::to_string(h["status"].get<int>()) + " " + url.substr(url.find('/', 8)) + " " +
            readBody(proxy, h["rid"]);
    } else {
      got = head.error().message;
    }
    EXPECT_TRUE(startsWith(got, row.result)) << got;
  }
}

TEST(HttpProxyFailures, TransportFailuresReachThePageAsKindAndMessage) {
  LoopbackServer server;
  addRoutes(server);
  server.start();
  SilentListener silent;
  const int closed = closedPort();
  const std::string httpsOrigin = "https://127.0.0.1:" + std::to_string(server.port());

  CurlHttpClient::Options quick;
  quick.totalTimeout = std::chrono::milliseconds(300);
  struct Row {
    const char* label;
    std::string url;
    CurlHttpClient::Options options;
    std::string expectedStart;
  };
  const Row rows[] = {
      {"refused connection", "http://127.0.0.1:" + std::to_string(closed) + "/",
       CurlHttpClient::Options{},
       "offline: could not connect to 127.0.0.1:" + std::to_string(closed)},
      {"silent server", "http://127.0.0.1:" + std::to_string(silent.port()) + "/", quick,
       "timeout: request to 127.0.0.1:" + std::to_string(silent.port()) + " timed out"},
      {"https to a plain server", httpsOrigin + "/empty", CurlHttpClient::Options{},
       "tls: TLS failure with 127.0.0.1:" + std::to_string(server.port())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CurlHttpClient client(row.options);
    HttpProxy proxy(client, testScope({httpsOrigin}));
    std::uint64_t rid = fetchRid(proxy, fetchArgs(row.url));
    Result<std::string> sent = call(proxy, "http_fetch_send", {{"rid", rid}});
    EXPECT_TRUE(startsWith(errorText(sent), row.expectedStart)) << errorText(sent);
    // A failed request is released.
    EXPECT_TRUE(
        startsWith(errorText(call(proxy, "http_fetch_send", {{"rid", rid}})), "not_found: "));
  }
}

TEST(HttpProxyFailures, HeaderBytesThatAreNotUtf8StillMakeValidJson) {
  RawResponder raw("HTTP/1.1 200 OK\r\nX-Latin: caf\xe9\r\nContent-Length: 0\r\n\r\n");
  CurlHttpClient client;
  HttpProxy proxy(client, testScope());
  std::uint64_t rid = fetchRid(proxy, fetchArgs(raw.url()));
  json head = send(proxy, rid);
  EXPECT_EQ(head["headers"][0], json::array({"X-Latin", "caf\xef\xbf\xbd"}));
}

TEST(HttpProxyLifetime, DestroyingTheProxyAnswersPendingReplies) {
  LoopbackServer server;
  addRoutes(server);
  server.start();
  CurlHttpClient client;
  auto proxy = std::make_unique<HttpProxy>(client, testScope());
  std::uint64_t rid = fetchRid(*proxy, fetchArgs(server.url("/hang")));
  auto pending = callAsync(*proxy, "http_fetch_send", json{{"rid", rid}}.dump());
  proxy.reset();
  Result<std::string> sent = await(pending);
  EXPECT_TRUE(startsWith(errorText(sent), "cancelled: ")) << errorText(sent);
}

} // namespace
} // namespace wrendle::shell::http
