#include "shell/bridge/bridge.hpp"

#include <gtest/gtest.h>

namespace wrendle::shell::bridge {
namespace {

TEST(BridgeOrigin, OnlyLoopbackHttpPagesMayCall) {
  struct Row {
    std::string_view uri;
    bool allowed;
  } rows[] = {
      {"http://127.0.0.1:5274/", true},
      {"http://127.0.0.1:61234/projects/1?x=2#y", true},
      {"http://localhost:5273/", true},
      {"http://localhost/", true},
      {"http://127.0.0.1:5274", true},
      {"https://127.0.0.1:5274/", false},
      {"http://127.0.0.2:5274/", false},
      {"http://localhost.evil.example:5274/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://evil.example/?http://127.0.0.1:5274/", false},
      {"http://127.0.0.1@evil.example/", false},
      {"http://evil.example@127.0.0.1:5274/", false},
      {"http://127.0.0.1:99999/", false},
      {"http://127.0.0.1:/", false},
      {"http://127.0.0.1:52x4/", false},
      {"file:///home/author/page.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.uri));
    EXPECT_EQ(isAllowedPageOrigin(row.uri), row.allowed);
  }
}

struct Outcome {
  bool answered = false;
  Result<std::string> answer = Error::internal("none");
};

Reply capture(Outcome& out) {
  return [&out](Result<std::string> r) {
    out.answered = true;
    out.answer = std::move(r);
  };
}

TEST(Bridge, RoutesShellAndCoreCommandsAndRefusesTheRest) {
  Bridge bridge("tok-123");
  std::string ran;
  bridge.add("write_log", [&](const nlohmann::json& args, Reply reply) {
    ran = "write_log:" + args.dump();
    reply(std::string("null"));
  });
  bridge.setCoreRoute([&](std::string cmd, std::string args, Reply reply) {
    ran = "core:" + cmd + ":" + args;
    reply(std::string("{\"seq\":1}"));
  });
  const std::string page = "http://127.0.0.1:5274/";
  struct Row {
    std::string_view label;
    std::string uri;
    std::string message;
    bool ok;
    std::string ran;
    ErrorKind kind;
  } rows[] = {
      {"shell command", page, R"({"token":"tok-123","cmd":"write_log","args":{"level":3}})", true,
       R"(write_log:{"level":3})", ErrorKind::Internal},
      {"args absent", page, R"({"token":"tok-123","cmd":"write_log"})", true, "write_log:{}",
       ErrorKind::Internal},
      {"core intent", page, R"({"token":"tok-123","cmd":"app.ping","args":{"gen":1}})", true,
       R"(core:app.ping:{"gen":1})", ErrorKind::Internal},
      {"missing token", page, R"({"cmd":"write_log","args":{}})", false, "", ErrorKind::Invalid},
      {"wrong token", page, R"({"token":"tok-124","cmd":"write_log","args":{}})", false, "",
       ErrorKind::Refused},
      {"other origin", "https://evil.example/", R"({"token":"tok-123","cmd":"write_log"})", false,
       "", ErrorKind::Refused},
      {"unknown command", page, R"({"token":"tok-123","cmd":"rm_rf","args":{}})", false, "",
       ErrorKind::Refused},
      {"args not object", page, R"({"token":"tok-123","cmd":"write_log","args":[1]})", false, "",
       ErrorKind::Invalid},
      {"not json", page, "{nope", false, "", ErrorKind::Invalid},
      {"not an object", page, "[]", false, "", ErrorKind::Invalid},
      {"empty command", page, R"({"token":"tok-123","cmd":""})", false, "", ErrorKind::Invalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.label));
    ran.clear();
    Outcome out;
    bridge.handle(row.uri, row.message, capture(out));
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.answer.ok(), row.ok);
    EXPECT_EQ(ran, row.ran);
    if (!row.ok) {
      EXPECT_EQ(out.answer.error().kind, row.kind) << out.answer.error().message;
    }
  }
}

TEST(Bridge, AHandlerThatThrowsAnswersAnErrorInsteadOfCrashing) {
  Bridge bridge("t");
  bridge.add("boom", [](const nlohmann::json&, Reply) { throw std::runtime_error("kaput"); });
  Outcome out;
  bridge.handle("http://localhost:5273/", R"({"token":"t","cmd":"boom"})", capture(out));
  ASSERT_TRUE(out.answered);
  ASSERT_FALSE(out.answer.ok());
  EXPECT_EQ(out.answer.error().message, "kaput");
}

TEST(Bridge, OversizedMessagesAreRefused) {
  std::string big(kMaxMessageBytes + 1, ' ');
  EXPECT_FALSE(parseMessage(big).ok());
}

} // namespace
} // namespace wrendle::shell::bridge
