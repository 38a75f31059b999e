#include "base/log.hpp"
#include "base/runtime/manual_loop.hpp"
#include "shell/net/loopback.hpp"
#include "shell/signin/callback_page.hpp"
#include "shell/signin/pending_sign_in.hpp"
#include "shell/signin/test_http.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wrendle::shell::signin {
namespace {

using namespace std::chrono_literals;
using testing::connectLoopback;
using testing::httpGet;

// Short polls so a raised StopFlag is seen quickly; deadlines long enough never to fire unless
// a case shortens them.
constexpr SignInTiming kFast{10'000ms, 20ms, 10'000ms};
// How long a test waits for something that should happen at once. Generous: a slow, shared
// machine must not fail a test, and a fault shows as a wait this long.
constexpr auto kPatience = 5s;

std::future<SignInResult> awaitFuture(PendingSignIn& pending) {
  auto promise = std::make_shared<std::promise<SignInResult>>();
  auto future = promise->get_future();
  awaitSignIn(pending, [promise](SignInResult r) { promise->set_value(std::move(r)); });
  return future;
}

bool isCallbackPort(std::uint16_t port) {
  return std::find(kCallbackPorts.begin(), kCallbackPorts.end(), port) != kCallbackPorts.end();
}

std::string listening(std::uint16_t port) {
  return "sign-in listener on 127.0.0.1:" + std::to_string(port);
}

std::string closedWithout(std::uint16_t port) {
  return listening(port) + " closed without a redirect";
}

// Runs one sign-in through its requests. Every case also checks what must always hold: the
// listener is announced, the query never reaches the log, a redirect raises the window once and
// ends the listener without the "closed" record.
TEST(SignInRelay, RequestsToTheListener) {
  struct Row {
    const char* label;
    std::vector<std::string> targets;
    std::vector<int> statuses;
    std::string query; // what the await answers
    bool awaitFirst;   // await before the requests (else the redirect waits in the channel)
  };
  const Row rows[] = {
      {"code and state",
       {"/callback?code=c0de-Secret_1&state=St4te&scope=openid%20email"},
       {200},
       "code=c0de-Secret_1&state=St4te&scope=openid%20email",
       false},
      {"side requests first, then the redirect",
       {"/favicon.ico", "/callback", "/callback?state=only", "/callback?code=c&state=s"},
       {404, 404, 404, 200},
       "code=c&state=s",
       true},
      {"the provider's error is a result",
       {"/callback?error=access_denied&error_description=The+author+said+no&state=s"},
       {200},
       "error=access_denied&error_description=The+author+said+no&state=s",
       true},
      {"error_description alone is not a redirect",
       {"/callback?error_description=x", "/callback?code=1"},
       {404, 200},
       "code=1",
       false},
      {"code= in the path does not count",
       {"/code=1", "/x/code=1/?y=2", "/callback?code=2"},
       {404, 404, 200},
       "code=2",
       true},
      {"only parameter names count, not code= or error= inside other parameters",
       {"/callback?xcode=1", "/callback?state=code=1", "/callback?a=1&terror=2", "/callback?code",
        "/callback?x=1&code=3"},
       {404, 404, 404, 404, 200},
       "x=1&code=3",
       true},
      {"the path is not examined; text after the first ? is kept whole",
       {"/elsewhere?state=a?b&code=c%3D"},
       {200},
       "state=a?b&code=c%3D",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    log::ScopedTestSink logs;
    std::atomic<int> raised{0};
    std::uint16_t port = 0;
    {
      PendingSignIn pending(kFast);
      pending.setMainWindowRaiser([&raised] { ++raised; });
      auto begun = beginSignIn(pending);
      ASSERT_TRUE(begun) << begun.error().message;
      port = *begun;
      EXPECT_TRUE(isCallbackPort(port));
      std::optional<std::future<SignInResult>> result;
      if (row.awaitFirst) {
        result = awaitFuture(pending);
      }
      for (std::size_t i = 0; i < row.targets.size(); ++i) {
        SCOPED_TRACE(row.targets[i]);
        auto answer = httpGet(port, row.targets[i]);
        EXPECT_EQ(answer.status, row.statuses[i]);
        if (answer.status == 200) {
          EXPECT_NE(answer.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
          EXPECT_EQ(answer.body, callbackPage());
        } else {
          EXPECT_EQ(answer.body, "");
        }
      }
      if (!row.awaitFirst) {
        result = awaitFuture(pending);
      }
      ASSERT_EQ(result->wait_for(kPatience), std::future_status::ready);
      auto r = result->get();
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, row.query);
    } // joins the listener
    EXPECT_EQ(raised.load(), 1);
    EXPECT_TRUE(logs.contains("oauth", listening(port)));
    EXPECT_FALSE(logs.contains("oauth", "closed without a redirect"));
    for (const auto& record : logs.records()) {
      EXPECT_EQ(record.message.find(row.query), std::string::npos) << record.message;
    }
  }
}

// Browsers open spare connections that never carry a request; the redirect must not wait
// behind one.
TEST(SignInRelay, AnIdleConnectionDoesNotHoldUpTheRedirect) {
  PendingSignIn pending(kFast);
  auto port = beginSignIn(pending);
  ASSERT_TRUE(port) << port.error().message;
  int idle = connectLoopback(*port);
  ASSERT_GE(idle, 0);
  auto answer = httpGet(*port, "/callback?code=k&state=s");
  EXPECT_EQ(answer.status, 200);
  auto result = awaitFuture(pending);
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  auto r = result.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "code=k&state=s");
  ::close(idle);
}

TEST(SignInRelay, CallbackPorts) {
  struct Row {
    const char* label;
    std::vector<std::uint16_t> held; // bound by the test first
    std::optional<std::uint16_t> port;
  };
  const Row rows[] = {
      {"first port free", {}, 5280},
      {"5280 and 5281 taken", {5280, 5281}, 5282},
      {"only the last free", {5280, 5281, 5282}, 5283},
      {"all four taken", {5280, 5281, 5282, 5283}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<net::ListenSocket> held;
    for (auto p : row.held) {
      auto s = net::bindLoopback(p);
      ASSERT_TRUE(s) << "the test needs port " << p << ": " << s.error().message;
      held.push_back(std::move(*s));
    }
    PendingSignIn pending(kFast);
    auto begun = beginSignIn(pending);
    if (row.port) {
      ASSERT_TRUE(begun) << begun.error().message;
      EXPECT_EQ(*begun, *row.port);
      continue;
    }
    ASSERT_FALSE(begun);
    // The tail is the bind helper's own text for the last port tried.
    auto lastBind = net::bindLoopback(5283);
    ASSERT_FALSE(lastBind);
    EXPECT_EQ(begun.error().message,
              "no callback port is free. Wrendle needs one of [5280, 5281, 5282, 5283] to "
              "receive the sign-in, and every one of them is in use: " +
                  lastBind.error().message);
    // Nothing was started, so there is nothing to await.
    auto r = awaitFuture(pending).get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kNothingWaiting);
  }
}

TEST(SignInRelay, NothingToAwait) {
  PendingSignIn pending(kFast);
  auto never = awaitFuture(pending).get();
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().message, kNothingWaiting);
  EXPECT_EQ(never.error().kind, ErrorKind::NotFound);

  auto port = beginSignIn(pending);
  ASSERT_TRUE(port) << port.error().message;
  auto first = awaitFuture(pending);
  // The receiver was taken by the first await: the second answers at once.
  auto second = awaitFuture(pending);
  ASSERT_EQ(second.wait_for(0s), std::future_status::ready);
  auto r2 = second.get();
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message, kNothingWaiting);
  // The first await still gets the redirect.
  EXPECT_EQ(httpGet(*port, "/callback?code=1").status, 200);
  ASSERT_EQ(first.wait_for(kPatience), std::future_status::ready);
  auto r1 = first.get();
  ASSERT_TRUE(r1) << r1.error().message;
  EXPECT_EQ(*r1, "code=1");
}

// A second sign-in stops the first listener through its StopFlag: the listener writes its
// "closed" record and only then ends the first await.
TEST(SignInRelay, ANewSignInEndsTheOldOne) {
  log::ScopedTestSink logs;
  std::atomic<int> raised{0};
  PendingSignIn pending(kFast);
  pending.setMainWindowRaiser([&raised] { ++raised; });
  auto port1 = beginSignIn(pending);
  ASSERT_TRUE(port1) << port1.error().message;
  auto first = awaitFuture(pending);
  auto port2 = beginSignIn(pending);
  ASSERT_TRUE(port2) << port2.error().message;
  EXPECT_TRUE(isCallbackPort(*port2));

  ASSERT_EQ(first.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(logs.contains("oauth", closedWithout(*port1)));
  auto r1 = first.get();
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().message, kNotCompleted);
  EXPECT_EQ(r1.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(raised.load(), 0);

  // The new sign-in proceeds.
  auto second = awaitFuture(pending);
  EXPECT_EQ(httpGet(*port2, "/callback?code=2&state=b").status, 200);
  ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
  auto r2 = second.get();
  ASSERT_TRUE(r2) << r2.error().message;
  EXPECT_EQ(*r2, "code=2&state=b");
  EXPECT_TRUE(logs.contains("oauth", listening(*port2)));
  EXPECT_FALSE(logs.contains("oauth", closedWithout(*port2)));
}

TEST(SignInRelay, Deadlines) {
  {
    SCOPED_TRACE("the listener's deadline ends the await");
    log::ScopedTestSink logs;
    std::atomic<int> raised{0};
    PendingSignIn pending({150ms, 20ms, 10'000ms});
    pending.setMainWindowRaiser([&raised] { ++raised; });
    auto port = beginSignIn(pending);
    ASSERT_TRUE(port) << port.error().message;
    auto result = awaitFuture(pending);
    ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(logs.contains("oauth", closedWithout(*port)));
    auto r = result.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kNotCompleted);
    EXPECT_EQ(r.error().kind, ErrorKind::Timeout);
    EXPECT_EQ(raised.load(), 0);
  }
  {
    SCOPED_TRACE("the await's own deadline; the listener keeps serving");
    log::ScopedTestSink logs;
    PendingSignIn pending({10'000ms, 20ms, 150ms});
    auto port = beginSignIn(pending);
    ASSERT_TRUE(port) << port.error().message;
    auto result = awaitFuture(pending);
    ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
    auto r = result.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kNotCompleted);
    EXPECT_FALSE(logs.contains("oauth", closedWithout(*port)));
    EXPECT_EQ(httpGet(*port, "/callback?code=late").status, 200);
  }
  {
    SCOPED_TRACE("a newer sign-in discards a redirect nobody awaited");
    PendingSignIn pending({10'000ms, 20ms, 150ms});
    auto port1 = beginSignIn(pending);
    ASSERT_TRUE(port1) << port1.error().message;
    EXPECT_EQ(httpGet(*port1, "/callback?code=old").status, 200);
    auto port2 = beginSignIn(pending);
    ASSERT_TRUE(port2) << port2.error().message;
    auto result = awaitFuture(pending);
    ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
    auto r = result.get();
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().message, kNotCompleted);
  }
}

runtime::Task<std::string> awaitOnLoop(PendingSignIn* pending, runtime::EventLoop* loop) {
  auto redirect = awaitSignIn(*pending, *loop);
  Result<std::string> query = co_await redirect;
  co_return co_await runtime::orReturn(std::move(query));
}

// The client core's form: the task resumes on its loop once the listener has the redirect.
TEST(SignInRelay, AwaitedByATaskOnTheLoop) {
  runtime::ManualLoop loop;
  PendingSignIn pending(kFast);
  auto port = beginSignIn(pending);
  ASSERT_TRUE(port) << port.error().message;
  std::thread browser([p = *port] { httpGet(p, "/callback?code=loop&state=s"); });
  auto r = runtime::runSync(loop, awaitOnLoop(&pending, &loop));
  browser.join();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "code=loop&state=s");
}

TEST(CallbackPage, CarriesItsTexts) {
  auto page = callbackPage();
  for (std::string_view needle :
       {"<html lang=\"en\">", "<meta charset=\"utf-8\">", "<title>Signed in to Wrendle</title>",
        "<h1>You're signed in.</h1>", "Wrendle is ready — you can close this tab.",
        "aria-hidden=\"true\"", "prefers-color-scheme: dark", "prefers-reduced-motion: reduce",
        "#fbfaf7", "#2b2a26", "#6f6a5f", "#15140f", "#e9e5db", "#918b7e", "1200"}) {
    EXPECT_NE(page.find(needle), std::string_view::npos) << needle;
  }
  // Self-contained: nothing is fetched from elsewhere.
  EXPECT_EQ(page.find("src="), std::string_view::npos);
  EXPECT_EQ(page.find("href="), std::string_view::npos);
}

} // namespace
} // namespace wrendle::shell::signin
