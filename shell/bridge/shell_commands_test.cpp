#include "base/log.hpp"
#include "shell/bridge/shell_commands.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace wrendle::shell::bridge {
namespace {

constexpr std::string_view kPage = "http://127.0.0.1:5274/";

// The table behind a real bridge, with the platform's facilities recording what they were
// asked to do.
class ShellCommandsTest : public ::testing::Test {
protected:
  ShellCommandsTest()
      : scope_(std::move(http::ProxyScope::create({"https://service.example"}).value())),
        proxy_(client_, scope_), bridge_("tok", PageOrigin(kPage)) {
    bridge_.add(shellCommands({proxy_, signIn_,
                               [this](const std::string& url) -> Result<void> {
                                 did_.push_back("open " + url);
                                 if (url.find("fail") != std::string::npos) {
                                   return Error::io("no browser");
                                 }
                                 return {};
                               },
                               [this] { did_.push_back("drag"); },
                               [this] { did_.push_back("maximize"); }, [] {}}));
  }

  Result<std::string> call(std::string cmd, nlohmann::json args) {
    std::optional<Result<std::string>> answer;
    nlohmann::json message{{"token", "tok"}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
    bridge_.handle(kPage, message.dump(), [&](Result<std::string> r) { answer = std::move(r); });
    return answer ? std::move(*answer) : Error::internal("no answer before returning");
  }

  http::CurlHttpClient client_;
  http::ProxyScope scope_;
  http::HttpProxy proxy_;
  signin::PendingSignIn signIn_;
  Bridge bridge_;
  std::vector<std::string> did_; // what the platform was asked to do
};

TEST_F(ShellCommandsTest, CommandsAnswerWhatTheyDid) {
  struct Row {
    const char* label;
    std::string cmd;
    nlohmann::json args;
    std::optional<std::string> answer; // nullopt: an error of `kind`
    ErrorKind kind;
    std::vector<std::string> did;
  } rows[] = {
      {"log record",
       "write_log",
       {{"level", 3}, {"message", "session: ok"}},
       "null",
       ErrorKind::Internal,
       {}},
      {"log level out of range",
       "write_log",
       {{"level", 9}, {"message", "x"}},
       std::nullopt,
       ErrorKind::Invalid,
       {}},
      {"log without message", "write_log", {{"level", 3}}, std::nullopt, ErrorKind::Invalid, {}},
      {"open a web address",
       "open_url",
       {{"url", "https://wrendle.example/docs"}},
       "null",
       ErrorKind::Internal,
       {"open https://wrendle.example/docs"}},
      {"open a file address",
       "open_url",
       {{"url", "file:///etc/passwd"}},
       std::nullopt,
       ErrorKind::Refused,
       {}},
      {"open with a chosen program",
       "open_url",
       {{"url", "https://a.example"}, {"with", "sh"}},
       std::nullopt,
       ErrorKind::Invalid,
       {}},
      {"the desktop cannot open it",
       "open_url",
       {{"url", "https://fail.example"}},
       std::nullopt,
       ErrorKind::Io,
       {"open https://fail.example"}},
      {"window drag",
       "start_window_drag",
       nlohmann::json::object(),
       "null",
       ErrorKind::Internal,
       {"drag"}},
      {"window maximize",
       "toggle_window_maximize",
       nlohmann::json::object(),
       "null",
       ErrorKind::Internal,
       {"maximize"}},
      {"fetch outside the proxy scope",
       "http_fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", "https://evil.example/"}}}},
       std::nullopt,
       ErrorKind::Refused,
       {}},
      {"fetch inside the proxy scope",
       "http_fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", "https://service.example/api/v1/x"}}}},
       "1",
       ErrorKind::Internal,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    log::ScopedTestSink logs;
    did_.clear();
    auto answer = call(row.cmd, row.args);
    if (row.answer) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(*answer, *row.answer);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, row.kind) << answer.error().message;
    }
    EXPECT_EQ(did_, row.did);
  }
}

TEST_F(ShellCommandsTest, APageRecordGoesToTheLogAtItsLevel) {
  log::ScopedTestSink logs;
  ASSERT_TRUE(
      call("write_log",
           {{"level", 4}, {"message", "could not open x"}, {"location", "open@app.js:3:1"}}));
  auto records = logs->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].module, "webview");
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].message, "could not open x (open@app.js:3:1)");
}

} // namespace
} // namespace wrendle::shell::bridge
