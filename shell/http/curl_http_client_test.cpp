#include "shell/http/curl_http_client.hpp"
#include "shell/http/test_servers.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace wrendle::shell::http {
namespace {

using testing::addStreamingRoutes;
using testing::await;
using testing::closedPort;
using testing::LoopbackServer;
using testing::patternByte;
using testing::RawResponder;
using testing::SilentListener;

constexpr std::size_t kBigBodyBytes = 4 << 20;

struct Opened {
  RequestId id = 0;
  Result<HttpResponseHead> head = Error::internal("no head");
};

Opened open(CurlHttpClient& client, HttpRequest request) {
  auto promise = std::make_shared<std::promise<Result<HttpResponseHead>>>();
  auto future = promise->get_future();
  Opened out;
  out.id = client.start(std::move(request), [promise](Result<HttpResponseHead> head) {
    promise->set_value(std::move(head));
  });
  out.head = await(future);
  return out;
}

Opened get(CurlHttpClient& client, std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return open(client, std::move(r));
}

std::future<Result<BodyChunk>> readAsync(CurlHttpClient& client, RequestId id) {
  auto promise = std::make_shared<std::promise<Result<BodyChunk>>>();
  auto future = promise->get_future();
  client.read(id, [promise](Result<BodyChunk> c) { promise->set_value(std::move(c)); });
  return future;
}

Result<BodyChunk> readOnce(CurlHttpClient& client, RequestId id) {
  auto f = readAsync(client, id);
  return await(f);
}

// Reads to the end; every chunk size is appended to `sizes` when given.
Result<std::string> readAll(CurlHttpClient& client, RequestId id,
                            std::vector<std::size_t>* sizes = nullptr) {
  std::string body;
  for (;;) {
    Result<BodyChunk> chunk = readOnce(client, id);
    if (!chunk)
      return chunk.error();
    if (chunk->end)
      return body;
    if (sizes)
      sizes->push_back(chunk->bytes.size());
    body += chunk->bytes;
  }
}

// Routes shared by the tests below.
void addRoutes(LoopbackServer& s) {
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    std::string contentType =
        req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "-";
    std::string empty =
        req.has_header("X-Empty") ? "[" + req.get_header_value("X-Empty") + "]" : "-";
    res.set_content(req.method + "|" + contentType + "|" + empty + "|" + req.body, "text/plain");
  };
  auto& svr = s.server();
  svr.Get("/echo", echo);
  svr.Post("/echo", echo);
  svr.Put("/echo", echo);
  svr.Patch("/echo", echo);
  svr.Delete("/echo", echo);
  svr.Options("/echo", echo);
  svr.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/final", 302);
    res.set_content("redirect body", "text/plain");
  });
  svr.Get("/final", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Final", "yes");
    res.set_content("final", "text/plain");
  });
  svr.Get("/loop",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  svr.Get("/no-content", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  svr.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/plain");
  });
  addStreamingRoutes(s, kBigBodyBytes);
}

class CurlHttpClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    addRoutes(server);
    server.start();
  }

  LoopbackServer server; // declared first: outlives the client, whose transfers it serves
  CurlHttpClient client;
};

TEST_F(CurlHttpClientTest, MethodsBodiesAndHeadersReachTheServer) {
  struct Row {
    const char* label;
    std::string method;
    HeaderList headers;
    std::string body;
    std::string expected; // what /echo answers, "" for HEAD
  };
  const std::string binary("a\0b\xff", 4);
  const Row rows[] = {
      {"GET without body", "GET", {}, "", "GET|-|-|"},
      {"POST with bytes, no form content type added", "POST", {}, binary, "POST|-|-|" + binary},
      {"POST with its own content type",
       "POST",
       {{"Content-Type", "application/json"}},
       "{}",
       "POST|application/json|-|{}"},
      {"empty POST", "POST", {}, "", "POST|-|-|"},
      {"PUT", "PUT", {}, "put-body", "PUT|-|-|put-body"},
      {"PATCH keeps its spelling", "PATCH", {}, "patch-body", "PATCH|-|-|patch-body"},
      {"DELETE", "DELETE", {}, "", "DELETE|-|-|"},
      {"lower-case standard method is normalised", "post", {}, "x", "POST|-|-|x"},
      {"large body is sent without waiting for 100 Continue",
       "POST",
       {},
       std::string(2 << 20, 'z'),
       "POST|-|-|" + std::string(2 << 20, 'z')},
      {"HEAD has no body", "HEAD", {}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HttpRequest r{row.method, server.url("/echo"), row.headers, row.body};
    Opened o = open(client, std::move(r));
    ASSERT_TRUE(o.head) << o.head.error().message;
    EXPECT_EQ(o.head->status, 200);
    Result<std::string> body = readAll(client, o.id);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(*body, row.expected);
  }
}

TEST(CurlHttpClientRequests, HeadersGoOutInOrderWithNothingAdded) {
  RawResponder raw("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  CurlHttpClient client;
  HttpRequest r{"POST", raw.url(), {{"X-Second", "2"}, {"X-Empty", ""}, {"X-First", "1"}}, "b"};
  Opened o = open(client, std::move(r));
  ASSERT_TRUE(o.head) << o.head.error().message;
  const std::string head = raw.received();
  EXPECT_NE(head.find("\r\nX-Second: 2\r\nX-Empty:\r\nX-First: 1\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Type"), std::string::npos) << head;
  EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Length: 1\r\n"), std::string::npos) << head;
}

TEST_F(CurlHttpClientTest, HeadKeepsStatusTextAndHeaderOrderAsSent) {
  RawResponder raw("HTTP/1.1 201 Created Here\r\nX-B: 1\r\nX-A:  two words \r\nX-B: 3\r\n"
                   "Content-Length: 2\r\nConnection: close\r\n\r\nok");
  Opened o = get(client, raw.url());
  ASSERT_TRUE(o.head) << o.head.error().message;
  EXPECT_EQ(o.head->status, 201);
  EXPECT_EQ(o.head->statusText, "Created Here");
  const HeaderList expected = {{"X-B", "1"},
                               {"X-A", "two words"},
                               {"X-B", "3"},
                               {"Content-Length", "2"},
                               {"Connection", "close"}};
  EXPECT_EQ(o.head->headers, expected);
  Result<std::string> body = readAll(client, o.id);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "ok");
}

TEST_F(CurlHttpClientTest, RedirectsAreFollowedAndOnlyTheFinalAnswerIsSeen) {
  Opened o = get(client, server.url("/redirect"));
  ASSERT_TRUE(o.head) << o.head.error().message;
  EXPECT_EQ(o.head->status, 200);
  EXPECT_EQ(o.head->url, server.url("/final"));
  bool sawFinal = false;
  for (const auto& [name, value] : o.head->headers) {
    EXPECT_NE(name, "Location");
    sawFinal = sawFinal || (name == "X-Final" && value == "yes");
  }
  EXPECT_TRUE(sawFinal);
  Result<std::string> body = readAll(client, o.id);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "final");
}

TEST_F(CurlHttpClientTest, BearerTokenIsNotForwardedToAnotherOriginOnRedirect) {
  RawResponder elsewhere("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  server.server().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url() + "landing", 302);
  });
  HttpRequest r{"GET", server.url("/away"), {{"Authorization", "Bearer secret"}}, ""};
  Opened o = open(client, std::move(r));
  ASSERT_TRUE(o.head) << o.head.error().message;
  EXPECT_EQ(o.head->status, 204);
  const std::string head = elsewhere.received();
  EXPECT_NE(head.find("GET /landing"), std::string::npos) << head;
  EXPECT_EQ(head.find("secret"), std::string::npos) << head;
}

TEST_F(CurlHttpClientTest, AnswersWithoutBodyEndAtTheFirstRead) {
  struct Row {
    const char* label;
    const char* path;
    int status;
  };
  for (const Row& row : {Row{"204", "/no-content", 204}, Row{"empty 200", "/empty", 200}}) {
    SCOPED_TRACE(row.label);
    Opened o = get(client, server.url(row.path));
    ASSERT_TRUE(o.head) << o.head.error().message;
    EXPECT_EQ(o.head->status, row.status);
    Result<BodyChunk> first = readOnce(client, o.id);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->end);
    EXPECT_TRUE(first->bytes.empty());
    // The request is closed after its end.
    Result<BodyChunk> after = readOnce(client, o.id);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind, ErrorKind::NotFound);
  }
}

TEST(CurlHttpClientStreaming, LargeBodyStreamsInBoundedChunksThroughPauses) {
  LoopbackServer server;
  addRoutes(server);
  server.start();
  CurlHttpClient::Options options;
  options.maxBufferedBytes = 64 << 10; // far below the body: the transfer must pause and resume
  options.maxReadChunkBytes = 24 << 10;
  CurlHttpClient client(options);

  Opened o = get(client, server.url("/big"));
  ASSERT_TRUE(o.head) << o.head.error().message;
  std::vector<std::size_t> sizes;
  Result<std::string> body = readAll(client, o.id, &sizes);
  ASSERT_TRUE(body) << body.error().message;
  ASSERT_EQ(body->size(), kBigBodyBytes);
  for (std::size_t i = 0; i < body->size(); ++i) {
    if ((*body)[i] != patternByte(i)) {
      FAIL() << "body differs at byte " << i;
    }
  }
  EXPECT_GT(sizes.size(), 1u);
  for (std::size_t n : sizes) {
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, options.maxReadChunkBytes);
  }
}

TEST_F(CurlHttpClientTest, CancelWhileWaitingForTheHead) {
  auto promise = std::make_shared<std::promise<Result<HttpResponseHead>>>();
  auto future = promise->get_future();
  HttpRequest r;
  r.url = server.url("/hang");
  RequestId id = client.start(
      std::move(r), [promise](Result<HttpResponseHead> h) { promise->set_value(std::move(h)); });
  client.cancel(id);
  Result<HttpResponseHead> head = await(future);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().kind, ErrorKind::Cancelled);
  client.cancel(id); // idempotent
  Result<BodyChunk> read = readOnce(client, id);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::NotFound);
}

TEST_F(CurlHttpClientTest, CancelAnswersThePendingBodyRead) {
  Opened o = get(client, server.url("/stall-body"));
  ASSERT_TRUE(o.head) << o.head.error().message;
  std::string got;
  while (got.size() < 5) {
    Result<BodyChunk> c = readOnce(client, o.id);
    ASSERT_TRUE(c) << c.error().message;
    ASSERT_FALSE(c->end);
    got += c->bytes;
  }
  EXPECT_EQ(got, "hello");
  auto pending = readAsync(client, o.id); // nothing more comes: this read waits
  client.cancel(o.id);
  Result<BodyChunk> read = await(pending);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::Cancelled);
}

TEST_F(CurlHttpClientTest, SecondConcurrentReadIsRefusedAndCancelAfterEndIsHarmless) {
  Opened o = get(client, server.url("/stall-body"));
  ASSERT_TRUE(o.head);
  std::string got;
  while (got.size() < 5)
    got += readOnce(client, o.id)->bytes;
  auto first = readAsync(client, o.id);
  Result<BodyChunk> second = readOnce(client, o.id);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ErrorKind::Invalid);
  client.cancel(o.id);
  EXPECT_EQ(await(first).error().kind, ErrorKind::Cancelled);

  Opened done = get(client, server.url("/final"));
  ASSERT_TRUE(readAll(client, done.id));
  client.cancel(done.id); // after completion: nothing to do, nothing breaks
  client.cancel(987654);  // never issued
  Opened next = get(client, server.url("/final"));
  EXPECT_TRUE(next.head);
}

TEST_F(CurlHttpClientTest, DestroyingTheClientAnswersEveryPendingCallback) {
  auto client2 = std::make_unique<CurlHttpClient>();
  auto promise = std::make_shared<std::promise<Result<HttpResponseHead>>>();
  auto future = promise->get_future();
  HttpRequest r;
  r.url = server.url("/hang");
  client2->start(std::move(r),
                 [promise](Result<HttpResponseHead> h) { promise->set_value(std::move(h)); });
  client2.reset();
  Result<HttpResponseHead> head = await(future);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().kind, ErrorKind::Cancelled);
}

TEST(CurlHttpClientFailures, FailuresAreClassified) {
  LoopbackServer server;
  addRoutes(server);
  server.start();
  SilentListener silent;
  RawResponder garbage("SSH-2.0-not-http\r\n\r\n");
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  const int closed = closedPort();

  CurlHttpClient::Options overall;
  overall.totalTimeout = std::chrono::milliseconds(300);
  CurlHttpClient::Options lowSpeed;
  lowSpeed.lowSpeedTime = std::chrono::seconds(1);
  CurlHttpClient::Options fewRedirects;
  fewRedirects.maxRedirects = 3;

  struct Row {
    const char* label;
    std::string url;
    CurlHttpClient::Options options;
    ErrorKind kind;
    std::string messageStart;
  };
  const Row rows[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(closed) + "/",
       CurlHttpClient::Options{}, ErrorKind::Offline,
       "could not connect to 127.0.0.1:" + std::to_string(closed)},
      {"silent server, overall timeout", silentUrl, overall, ErrorKind::Timeout, "request to"},
      {"silent server, low-speed limit", silentUrl, lowSpeed, ErrorKind::Timeout, "request to"},
      {"https to a plain-HTTP server",
       "https://127.0.0.1:" + std::to_string(server.port()) + "/final", CurlHttpClient::Options{},
       ErrorKind::Tls, "TLS failure with 127.0.0.1:" + std::to_string(server.port())},
      {"not HTTP at all", "http://127.0.0.1:" + std::to_string(garbage.port()) + "/",
       CurlHttpClient::Options{}, ErrorKind::Http, "bad answer from"},
      {"redirect loop", server.url("/loop"), fewRedirects, ErrorKind::Http,
       "too many redirects (more than 3)"},
      {"not an http URL", "ftp://127.0.0.1/", CurlHttpClient::Options{}, ErrorKind::Invalid,
       "unsupported URL scheme"},
      {"not a URL", "no scheme", CurlHttpClient::Options{}, ErrorKind::Invalid, "not a valid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CurlHttpClient client(row.options);
    Opened o = get(client, row.url);
    ASSERT_FALSE(o.head);
    EXPECT_EQ(o.head.error().kind, row.kind) << o.head.error().message;
    EXPECT_EQ(o.head.error().message.substr(0, row.messageStart.size()), row.messageStart)
        << o.head.error().message;
  }
}

TEST(CurlHttpClientTls, CertificatesAreVerified) {
  LoopbackServer server(testing::testCertPath(), testing::testKeyPath());
  server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("over tls", "text/plain");
  });
  server.start();
  const std::string port = std::to_string(server.port());
  CurlHttpClient::Options trusting;
  trusting.caInfoPath = testing::testCertPath();

  struct Row {
    const char* label;
    std::string url;
    CurlHttpClient::Options options;
    bool ok;
  };
  const Row rows[] = {
      {"issuer not trusted", "https://127.0.0.1:" + port + "/hello", CurlHttpClient::Options{},
       false},
      {"issuer trusted", "https://127.0.0.1:" + port + "/hello", trusting, true},
      {"trusted issuer, name not in the certificate", "https://localhost:" + port + "/hello",
       trusting, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CurlHttpClient client(row.options);
    Opened o = get(client, row.url);
    if (!row.ok) {
      ASSERT_FALSE(o.head);
      EXPECT_EQ(o.head.error().kind, ErrorKind::Tls) << o.head.error().message;
      continue;
    }
    ASSERT_TRUE(o.head) << o.head.error().message;
    Result<std::string> body = readAll(client, o.id);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(*body, "over tls");
  }
}

TEST(CurlHttpClientFailures, MalformedRequestsAreRefusedBeforeSending) {
  CurlHttpClient client;
  struct Row {
    const char* label;
    HttpRequest request;
  };
  const Row rows[] = {
      {"method with a space", {"GE T", "http://127.0.0.1:1/", {}, ""}},
      {"header name with a colon", {"GET", "http://127.0.0.1:1/", {{"X:Y", "v"}}, ""}},
      {"header value with CRLF", {"GET", "http://127.0.0.1:1/", {{"X-A", "v\r\nInjected: 1"}}, ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Opened o = open(client, row.request);
    ASSERT_FALSE(o.head);
    EXPECT_EQ(o.head.error().kind, ErrorKind::Invalid) << o.head.error().message;
  }
}

TEST(CurlHttpClientFailures, ConnectionLostMidBodyFailsTheRead) {
  RawResponder raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
  CurlHttpClient client;
  Opened o = get(client, "http://127.0.0.1:" + std::to_string(raw.port()) + "/");
  ASSERT_TRUE(o.head) << o.head.error().message;
  Result<std::string> body = readAll(client, o.id);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, ErrorKind::Http) << body.error().message;
}

} // namespace
} // namespace wrendle::shell::http
