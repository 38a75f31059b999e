#include "base/log.hpp"
#include "shell/bridge/bridge.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace wrendle::shell::bridge {
namespace {

TEST(BridgeOrigin, OriginsOfAddresses) {
  struct Row {
    std::string_view url;
    std::optional<std::string> origin;
  } rows[] = {
      {"http://127.0.0.1:5274/", "http://127.0.0.1:5274"},
      {"HTTP://LocalHost:5273/x?y#z", "http://localhost:5273"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"https://service.example:443/a", "https://service.example"},
      {"http://127.0.0.1:05274/", "http://127.0.0.1:5274"},
      {"blob:http://127.0.0.1:5274/0b1c-22", "http://127.0.0.1:5274"},
      {"http://127.0.0.1:5274\\@evil.example/", "http://127.0.0.1:5274"},
      {"http://127.0.0.1@evil.example/", std::nullopt},
      {"http://evil.example@127.0.0.1:5274/", std::nullopt},
      {"http://127.0.0.1:99999/", std::nullopt},
      {"http://127.0.0.1:0/", std::nullopt},
      {"http://127.0.0.1:/", std::nullopt},
      {"http://127.0.0.1:52x4/", std::nullopt},
      {"http://[::1]:5274/", std::nullopt},
      {"file:///home/author/page.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.url));
    EXPECT_EQ(originOf(row.url), row.origin);
  }
}

// Only the page at the exact origin the shell loaded may call: another port on the same
// address is another program's page.
TEST(BridgeOrigin, OnlyThePageTheShellLoadedMayCall) {
  struct Row {
    std::string_view start;
    std::string_view page;
    bool admitted;
  } rows[] = {
      {"http://127.0.0.1:5274/", "http://127.0.0.1:5274/", true},
      {"http://127.0.0.1:5274/", "http://127.0.0.1:5274/projects/1?x=2#y", true},
      {"http://127.0.0.1:5274/", "http://127.0.0.1:5274", true},
      {"http://localhost:5273/", "http://localhost:5273/", true},
      {"http://localhost/", "http://localhost:80/", true},
      {"http://127.0.0.1:5274/", "http://127.0.0.1:5275/", false},
      {"http://127.0.0.1:5274/", "http://127.0.0.1/", false},
      {"http://127.0.0.1:5274/", "http://localhost:5274/", false},
      {"http://127.0.0.1:5274/", "https://127.0.0.1:5274/", false},
      {"http://127.0.0.1:5274/", "http://127.0.0.2:5274/", false},
      {"http://127.0.0.1:5274/", "http://127.0.0.1.evil.example:5274/", false},
      {"http://127.0.0.1:5274/", "http://127.0.0.1@evil.example:5274/", false},
      {"http://127.0.0.1:5274/", "blob:http://127.0.0.1:5274/0b1c", false},
      {"http://127.0.0.1:5274/", "about:blank", false},
      {"http://127.0.0.1:5274/", "", false},
      // A development address off this machine loads, but its page gets no commands.
      {"https://dev.example/", "https://dev.example/", false},
      {"http://localhost.evil.example:5273/", "http://localhost.evil.example:5273/", false},
      {"not a url", "not a url", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.start) + " <- " + std::string(row.page));
    EXPECT_EQ(PageOrigin(row.start).admits(row.page), row.admitted);
  }
}

TEST(BridgeOrigin, NavigationsOfTheMainView) {
  const PageOrigin shell("http://127.0.0.1:5274/");
  struct Row {
    std::string_view uri;
    bool newWindow;
    Navigation route;
  } rows[] = {
      {"http://127.0.0.1:5274/projects/2", false, Navigation::Stay},
      {"blob:http://127.0.0.1:5274/0b1c", false, Navigation::Stay},
      {"about:blank", false, Navigation::Stay},
      {"https://wrendle.example/docs", false, Navigation::Browser},
      {"http://127.0.0.1:5275/", false, Navigation::Browser},
      {"http://localhost:5274/", false, Navigation::Browser},
      {"mailto:author@example.com", false, Navigation::Browser},
      {"file:///etc/passwd", false, Navigation::Block},
      {"ms-settings:privacy", false, Navigation::Block},
      // A new window never opens inside the shell, wherever it points.
      {"http://127.0.0.1:5274/terms", true, Navigation::Browser},
      {"https://wrendle.example/privacy", true, Navigation::Browser},
      {"about:blank", true, Navigation::Block},
      {"javascript:alert(1)", true, Navigation::Block},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.uri) + (row.newWindow ? " (new window)" : ""));
    EXPECT_EQ(routeNavigation(shell, row.uri, row.newWindow), row.route);
  }
  // A development address off this machine is still the window's own page.
  const PageOrigin remote("https://dev.example/app");
  EXPECT_EQ(routeNavigation(remote, "https://dev.example/x", false), Navigation::Stay);
  EXPECT_FALSE(remote.admits("https://dev.example/x"));
}

struct Outcome {
  int answers = 0;
  Result<std::string> answer = Error::internal("none");
};

Reply::Sink capture(Outcome& out) {
  return [&out](Result<std::string> r) {
    ++out.answers;
    out.answer = std::move(r);
  };
}

constexpr std::string_view kPage = "http://127.0.0.1:5274/";

TEST(Bridge, RoutesTableAndCoreCommandsAndRefusesTheRest) {
  Bridge bridge("tok-123", PageOrigin(kPage));
  std::string ran;
  bridge.add(
      {{"write_log", Thread::Main, Pages::ShellPage, [&](const nlohmann::json& args, Reply reply) {
          ran = "write_log:" + args.dump();
          reply(std::string("null"));
        }}});
  bridge.setCoreRoute([&](std::string cmd, nlohmann::json args, Reply reply) {
    ran = "core:" + cmd + ":" + args.dump();
    reply(std::string("{\"seq\":1}"));
  });
  struct Row {
    std::string_view label;
    std::string uri;
    std::string message;
    bool ok;
    std::string ran;
    ErrorKind kind;
  } rows[] = {
      {"shell command", std::string(kPage),
       R"({"token":"tok-123","cmd":"write_log","args":{"level":3}})", true,
       R"(write_log:{"level":3})", ErrorKind::Internal},
      {"args absent", std::string(kPage), R"({"token":"tok-123","cmd":"write_log"})", true,
       "write_log:{}", ErrorKind::Internal},
      {"core intent gets the parsed arguments", std::string(kPage),
       R"({"token":"tok-123","cmd":"app.ping","args":{"gen":1}})", true,
       R"(core:app.ping:{"gen":1})", ErrorKind::Internal},
      {"missing token", std::string(kPage), R"({"cmd":"write_log","args":{}})", false, "",
       ErrorKind::Invalid},
      {"wrong token", std::string(kPage), R"({"token":"tok-124","cmd":"write_log","args":{}})",
       false, "", ErrorKind::Refused},
      {"other origin", "https://evil.example/", R"({"token":"tok-123","cmd":"write_log"})", false,
       "", ErrorKind::Refused},
      {"another loopback port", "http://127.0.0.1:5275/",
       R"({"token":"tok-123","cmd":"write_log"})", false, "", ErrorKind::Refused},
      {"another loopback port, core intent", "http://127.0.0.1:5275/",
       R"({"token":"tok-123","cmd":"app.ping","args":{"gen":1}})", false, "", ErrorKind::Refused},
      {"unknown command", std::string(kPage), R"({"token":"tok-123","cmd":"rm_rf","args":{}})",
       false, "", ErrorKind::Refused},
      {"args not object", std::string(kPage), R"({"token":"tok-123","cmd":"write_log","args":[1]})",
       false, "", ErrorKind::Invalid},
      {"not json", std::string(kPage), "{nope", false, "", ErrorKind::Invalid},
      {"not an object", std::string(kPage), "[]", false, "", ErrorKind::Invalid},
      {"empty command", std::string(kPage), R"({"token":"tok-123","cmd":""})", false, "",
       ErrorKind::Invalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.label));
    ran.clear();
    Outcome out;
    bridge.handle(row.uri, row.message, capture(out));
    EXPECT_EQ(out.answers, 1);
    EXPECT_EQ(out.answer.ok(), row.ok);
    EXPECT_EQ(ran, row.ran);
    if (!row.ok) {
      EXPECT_EQ(out.answer.error().kind, row.kind) << out.answer.error().message;
    }
  }
}

// Handlers that misbehave still give the page exactly one answer.
TEST(Bridge, EveryMessageGetsExactlyOneAnswer) {
  Bridge bridge("t", PageOrigin(kPage));
  std::vector<Reply> kept;
  bridge.add({
      {"throws", Thread::Main, Pages::ShellPage,
       [](const nlohmann::json&, Reply) { throw std::runtime_error("kaput"); }},
      {"answers_then_throws", Thread::Main, Pages::ShellPage,
       [](const nlohmann::json&, Reply reply) {
         reply(std::string("1"));
         throw std::runtime_error("late");
       }},
      {"answers_twice", Thread::Main, Pages::ShellPage,
       [](const nlohmann::json&, Reply reply) {
         reply(std::string("1"));
         reply(std::string("2"));
       }},
      {"forgets_to_answer", Thread::Main, Pages::ShellPage,
       [&kept](const nlohmann::json&, Reply reply) { kept.push_back(reply); }},
      {"drops_its_reply", Thread::Async, Pages::ShellPage, [](const nlohmann::json&, Reply) {}},
  });
  struct Row {
    std::string cmd;
    bool ok;
    std::string text; // the answer, or the error's message
  } rows[] = {
      {"throws", false, "kaput"},
      {"answers_then_throws", true, "1"},
      {"answers_twice", true, "1"},
      {"forgets_to_answer", false, "forgets_to_answer returned without answering"},
      {"drops_its_reply", false, "drops_its_reply ended without an answer"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    log::ScopedTestSink logs;
    Outcome out;
    bridge.handle(kPage, R"({"token":"t","cmd":")" + row.cmd + "\"}", capture(out));
    kept.clear(); // a late answer from a kept copy is dropped
    ASSERT_EQ(out.answers, 1);
    ASSERT_EQ(out.answer.ok(), row.ok);
    EXPECT_EQ(row.ok ? out.answer.value() : out.answer.error().message, row.text);
  }
}

TEST(Reply, CopiesRacingOnThreadsAnswerOnce) {
  std::atomic<int> answers{0};
  {
    Reply reply([&answers](Result<std::string>) { ++answers; }, "race");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([reply] {
        for (int k = 0; k < 100; ++k) {
          reply(std::string("x"));
        }
      });
    }
    for (auto& t : threads) {
      t.join();
    }
    EXPECT_TRUE(reply.answered());
  }
  EXPECT_EQ(answers.load(), 1);
}

TEST(Bridge, OversizedMessagesAreRefused) {
  std::string big(kMaxMessageBytes + 1, ' ');
  EXPECT_FALSE(parseMessage(big).ok());
}

} // namespace
} // namespace wrendle::shell::bridge
