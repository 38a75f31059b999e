#include "base/runtime/manual_loop.hpp"
#include "client/ports/fake_browser.hpp"
#include "client/ports/fake_http_client.hpp"
#include "client/ports/fake_sign_in_relay.hpp"

#include <gtest/gtest.h>
#include <string>

namespace wrendle::client::ports {
namespace {

using runtime::ManualLoop;
using runtime::runSync;
using runtime::Task;

Task<std::string> fetchAll(HttpClient& http, std::string url, std::size_t limit) {
  HttpRequest request;
  request.url = std::move(url);
  Result<HttpResponse> sent = co_await http.send(std::move(request));
  HttpResponse response = co_await runtime::orReturn(std::move(sent));
  Result<std::string> body = co_await response.body.readAll(limit);
  co_return body;
}

TEST(HttpBody, ReadAllJoinsPiecesUpToItsLimit) {
  ManualLoop loop;
  FakeHttpClient http(loop);
  FakeHttpClient::Reply reply;
  reply.chunks = {"ab", "", "cd", "ef"};
  http.setRoute([&](const HttpRequest&) -> Result<FakeHttpClient::Reply> { return reply; });

  struct Row {
    const char* label;
    std::size_t limit;
    bool ok;
  };
  for (const Row& row : {Row{"exactly the limit", 6, true}, Row{"one byte over", 5, false}}) {
    SCOPED_TRACE(row.label);
    Result<std::string> all = runSync(loop, fetchAll(http, "http://127.0.0.1:1/x", row.limit));
    ASSERT_EQ(all.ok(), row.ok);
    if (row.ok) {
      EXPECT_EQ(*all, "abcdef");
    } else {
      EXPECT_EQ(all.error().kind, ErrorKind::Invalid);
    }
  }
  EXPECT_EQ(http.abandonedBodies(), 1) << "the oversized body is cancelled, the full one is not";
}

TEST(HttpBody, AFailureMidBodyEndsTheBody) {
  ManualLoop loop;
  FakeHttpClient http(loop);
  FakeHttpClient::Reply reply;
  reply.chunks = {"data: 1\n\n"};
  reply.bodyError = Error::offline("connection reset");
  http.enqueue(reply);

  auto readTwice = [](HttpClient& client) -> Task<std::string> {
    HttpRequest request;
    Result<HttpResponse> sent = co_await client.send(std::move(request));
    HttpResponse response = co_await runtime::orReturn(std::move(sent));
    Result<std::optional<std::string>> first = co_await response.body.read();
    Result<std::optional<std::string>> second = co_await response.body.read();
    Result<std::optional<std::string>> third = co_await response.body.read();
    EXPECT_EQ(**first, "data: 1\n\n");
    EXPECT_EQ(second.error().kind, ErrorKind::Offline);
    EXPECT_FALSE(third->has_value()) << "after a failure the body reads as ended";
    co_return "done";
  };
  EXPECT_TRUE(runSync(loop, readTwice(http)).ok());
}

TEST(HttpResponseHead, HeaderNamesAreCaseInsensitiveAndTheFirstWins) {
  HttpResponseHead head;
  head.headers = {{"Set-Cookie", "a"}, {"content-type", "text/plain"}, {"SET-COOKIE", "b"}};
  EXPECT_EQ(head.header("Content-Type"), "text/plain");
  EXPECT_EQ(head.header("set-cookie"), "a");
  EXPECT_FALSE(head.header("Content-Length"));
}

TEST(FakeHttpClient, HeldRequestsWaitAndCancelWithTheirToken) {
  ManualLoop loop;
  FakeHttpClient http(loop);
  http.setRoute([](const HttpRequest&) -> Result<FakeHttpClient::Reply> {
    return FakeHttpClient::json(200, "{}");
  });
  http.hold();
  runtime::CancellationSource cancel;
  runtime::TaskScope scope("test");
  Result<HttpResponse> kept = Error::internal("unset");
  Result<HttpResponse> dropped = Error::internal("unset");
  auto sendInto = [](HttpClient& client, Result<HttpResponse>& out,
                     runtime::CancellationToken token) -> Task<void> {
    HttpRequest request;
    out = co_await client.send(std::move(request), std::move(token));
  };
  scope.spawn(sendInto(http, kept, {}));
  scope.spawn(sendInto(http, dropped, cancel.token()));
  loop.runUntilIdle();
  EXPECT_EQ(http.heldCount(), 2u);

  cancel.cancel();
  loop.runUntilIdle();
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().kind, ErrorKind::Cancelled);
  EXPECT_FALSE(kept.ok()) << "still held";

  http.release();
  loop.runUntilIdle();
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->head.status, 200);
}

TEST(FakeSignInRelay, BehavesLikeTheRelay) {
  ManualLoop loop;
  FakeSignInRelay relay(loop);

  Result<std::string> nothing = runSync(loop, relay.await());
  EXPECT_EQ(nothing.error().message, kNothingWaiting);

  ASSERT_EQ(*relay.begin(), 5280);
  EXPECT_TRUE(relay.redirect("code=c1&state=s1")) << "a redirect before the await is kept";
  EXPECT_EQ(*runSync(loop, relay.await()), "code=c1&state=s1");
  EXPECT_EQ(runSync(loop, relay.await()).error().message, kNothingWaiting) << "awaited once";

  ASSERT_TRUE(relay.begin().ok());
  runtime::TaskScope scope("test");
  Result<std::string> older = Error::internal("unset");
  auto awaitInto = [](SignInRelay& r, Result<std::string>& out) -> Task<void> {
    out = co_await r.await();
  };
  scope.spawn(awaitInto(relay, older));
  loop.runUntilIdle();
  EXPECT_TRUE(relay.awaiting());
  ASSERT_TRUE(relay.begin().ok());
  loop.runUntilIdle();
  EXPECT_EQ(older.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(older.error().message, kNotCompleted);
}

TEST(Browser, OpensOnlyWebMailAndPhoneAddresses) {
  struct Row {
    const char* url;
    bool opens;
  };
  for (const Row& row :
       {Row{"https://accounts.example/authorize?x=1", true}, Row{"HTTP://example.com", true},
        Row{"mailto:a@b.c", true}, Row{"tel:+391234", true}, Row{"file:///etc/passwd", false},
        Row{"javascript:alert(1)", false}, Row{"https://a.b/\nx", false}, Row{":nothing", false},
        Row{"no-scheme", false}}) {
    SCOPED_TRACE(row.url);
    FakeBrowser browser;
    Result<void> opened = browser.open(row.url);
    EXPECT_EQ(opened.ok(), row.opens);
    EXPECT_EQ(browser.opened.size(), row.opens ? 1u : 0u);
    if (!row.opens) {
      EXPECT_EQ(opened.error().kind, ErrorKind::Refused);
    }
  }
}

TEST(Browser, OnlyWebMailAndPhoneAddressesAreOpenable) {
  struct Row {
    std::string_view url;
    bool openable;
  } rows[] = {
      {"https://example.org/help", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:author@example.org", true},
      {"tel:+441234567890", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"smb://server/share", false},
      {"/relative/path", false},
      {":nothing", false},
      {"", false},
      {"https://example.org/\nsecond-line", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.url));
    EXPECT_EQ(isOpenableUrl(row.url), row.openable);
  }
}

} // namespace
} // namespace wrendle::client::ports
