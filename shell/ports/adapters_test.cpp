// The shell's adapters against the real facilities: the curl client and a loopback server, the
// Secret Service of the private test session, the relay's listener on its callback ports, and a
// browser command.
#include "base/runtime/manual_loop.hpp"
#include "shell/http/test_servers.hpp"
#include "shell/ports/adapters.hpp"
#include "shell/signin/test_http.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace wrendle::shell::ports {
namespace {

using runtime::ManualLoop;
using runtime::runSync;
using runtime::Task;

constexpr std::size_t kBigBody = 3u << 20;

Task<std::string> fetch(cp::HttpClient& http, std::string url, runtime::CancellationToken token) {
  cp::HttpRequest request;
  request.url = std::move(url);
  Result<cp::HttpResponse> sent = co_await http.send(std::move(request), token);
  cp::HttpResponse response = co_await runtime::orReturn(std::move(sent));
  Result<std::string> body = co_await response.body.readAll(cp::kMaxJsonBodyBytes, token);
  co_return body;
}

// Reads the first piece of the body and drops the rest.
Task<std::string> firstPiece(cp::HttpClient& http, std::string url) {
  cp::HttpRequest request;
  request.url = std::move(url);
  Result<cp::HttpResponse> sent = co_await http.send(std::move(request));
  cp::HttpResponse response = co_await runtime::orReturn(std::move(sent));
  Result<std::optional<std::string>> piece = co_await response.body.read();
  std::optional<std::string> bytes = co_await runtime::orReturn(std::move(piece));
  co_return bytes.value_or("");
}

struct CurlHttpPortTest : ::testing::Test {
  CurlHttpPortTest() {
    http::testing::addStreamingRoutes(server, kBigBody);
    server.start();
  }
  ManualLoop loop;
  http::testing::LoopbackServer server;
  http::CurlHttpClient curl;
  CurlHttpPort port{loop, curl};
};

TEST_F(CurlHttpPortTest, StreamsAWholeBodyInOrder) {
  Result<std::string> body = runSync(loop, fetch(port, server.url("/big"), {}));
  ASSERT_TRUE(body.ok()) << body.error().message;
  ASSERT_EQ(body->size(), kBigBody);
  for (std::size_t i = 0; i < body->size(); i += 4093) {
    ASSERT_EQ((*body)[i], http::testing::patternByte(i)) << "at " << i;
  }
}

TEST_F(CurlHttpPortTest, FailuresKeepTheirClass) {
  runtime::CancellationSource cancelled;
  cancelled.cancel();
  struct Row {
    const char* label;
    std::string url;
    runtime::CancellationToken token;
    ErrorKind kind;
  };
  const Row rows[] = {
      {"nobody listens", "http://127.0.0.1:1/", {}, ErrorKind::Offline},
      {"cancelled before the head", server.url("/hang"), cancelled.token(), ErrorKind::Cancelled},
      {"not an address", "not a url", {}, ErrorKind::Invalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Result<std::string> body = runSync(loop, fetch(port, row.url, row.token));
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().kind, row.kind) << body.error().message;
  }
}

TEST_F(CurlHttpPortTest, CancellingAWaitingReadEndsIt) {
  runtime::CancellationSource cancel;
  runtime::TaskScope scope("test");
  std::optional<Result<std::string>> out;
  auto run = [](cp::HttpClient& http, std::string url, runtime::CancellationToken token,
                std::optional<Result<std::string>>& into) -> Task<void> {
    into = co_await fetch(http, std::move(url), std::move(token));
  };
  scope.spawn(run(port, server.url("/stall-body"), cancel.token(), out));
  // The head and "hello" arrive; then the body stalls until cancelled.
  while (!out && loop.waitForPost(std::chrono::milliseconds(200))) {
    loop.runUntilIdle();
  }
  ASSERT_FALSE(out.has_value()) << "the body never ends on its own";
  cancel.cancel();
  loop.runUntilIdle();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->error().kind, ErrorKind::Cancelled);
}

TEST_F(CurlHttpPortTest, ABodyDroppedEarlyFreesTheTransfer) {
  Result<std::string> first = runSync(loop, firstPiece(port, server.url("/stall-body")));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, "hello");
  // The stalled transfer was cancelled when the body went: the next request is served, and
  // destroying the client does not wait for the stall.
  Result<std::string> next = runSync(loop, fetch(port, server.url("/big"), {}));
  EXPECT_TRUE(next.ok());
}

// Needs the Secret Service of tools/test-env.sh.
TEST(VaultCredentialStore, WritesReadsAndClearsOneSecretPerAccount) {
  ManualLoop loop;
  runtime::WorkerPool pool(1);
  VaultCredentialStore store(loop, pool);
  const std::string account = "core-adapter-test";
  auto read = [&](const std::string& a) { return runSync(loop, store.read(a)); };

  ASSERT_TRUE(runSync(loop, store.clear(account)).ok());
  ASSERT_TRUE(runSync(loop, store.clear(account + "-other")).ok());
  EXPECT_EQ(*read(account), std::nullopt);
  ASSERT_TRUE(runSync(loop, store.write(account, "rt-1")).ok());
  ASSERT_TRUE(runSync(loop, store.write(account + "-other", "rt-2")).ok());
  EXPECT_EQ(*read(account), "rt-1");
  ASSERT_TRUE(runSync(loop, store.clear(account)).ok());
  EXPECT_EQ(*read(account), std::nullopt);
  EXPECT_EQ(*read(account + "-other"), "rt-2") << "accounts are independent";
  ASSERT_TRUE(runSync(loop, store.clear(account + "-other")).ok());
}

TEST(FileDeviceRecords, KeepsEachRecordInAFileOfItsOwn) {
  ManualLoop loop;
  runtime::WorkerPool pool(1);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("wrendle-records-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  FileDeviceRecords records(loop, pool, (dir / "records").string());

  auto all = records.readAll();
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->empty()) << "no folder yet: nothing stored";

  const std::string theme = R"({"state":{"themeMode":"dark"},"version":0})";
  ASSERT_TRUE(runSync(loop, records.write("wrendle:theme:v1", theme)).ok());
  ASSERT_TRUE(runSync(loop, records.write("wrendle-locale", "x")).ok());
  ASSERT_TRUE(runSync(loop, records.write("wrendle-locale", "y")).ok()) << "replaced";
  EXPECT_EQ(records.pathOf("wrendle:theme:v1"),
            (dir / "records" / "wrendle_theme_v1.json").string());
  EXPECT_EQ((std::filesystem::status(dir / "records" / "wrendle_theme_v1.json").permissions() &
             std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A file the core does not keep, and one too large to be a record, are not read.
  std::ofstream(dir / "records" / "other.json") << "{}";
  std::ofstream(records.pathOf("wrendle:workspace-layout:v3")) << std::string(70 * 1024, ' ');
  all = records.readAll();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, (std::map<std::string, std::string>{{"wrendle:theme:v1", theme},
                                                      {"wrendle-locale", "y"}}));

  // A folder that cannot be made fails the write with the store's description.
  std::ofstream(dir / "blocked") << "a file where the folder would go";
  FileDeviceRecords blocked(loop, pool, (dir / "blocked" / "records").string());
  Result<void> failed = runSync(loop, blocked.write("wrendle:theme:v1", theme));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, ErrorKind::Io);
  std::filesystem::remove_all(dir);
}

TEST(RelaySignIn, AnswersTheRedirectsQueryAndOnlyOnce) {
  ManualLoop loop;
  signin::PendingSignIn pending;
  RelaySignIn relay(loop, pending);

  Result<std::uint16_t> port = relay.begin();
  ASSERT_TRUE(port.ok()) << port.error().message;
  auto page = signin::testing::httpGet(*port, "/callback?code=abc&state=s%201");
  ASSERT_EQ(page.status, 200);
  Result<std::string> query = runSync(loop, relay.await());
  ASSERT_TRUE(query.ok()) << query.error().message;
  EXPECT_EQ(*query, "code=abc&state=s%201");

  Result<std::string> again = runSync(loop, relay.await());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, cp::kNothingWaiting);
}

TEST(SystemBrowser, HandsTheAddressToTheCommandAsOneWord) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("wrendle-browser-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto seen = dir / "seen";
  const auto marker = dir / "ran";
  const std::string command =
      "sh -c 'printf %s \"$1\" > \"$0\"' " + seen.string(); // $0: the file, $1: the address
  const std::string url =
      "https://accounts.example/authorize?a=1&b=$(touch " + marker.string() + ")'`x`;y";

  int defaults = 0;
  SystemBrowser browser(command, [&](const std::string&) -> Result<void> {
    ++defaults;
    return {};
  });
  ASSERT_TRUE(browser.open(url).ok());
  for (int i = 0; i < 100 && !std::filesystem::exists(seen); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let printf finish writing
  std::stringstream text;
  text << std::ifstream(seen).rdbuf();
  EXPECT_EQ(text.str(), url);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "nothing in the address ran";
  EXPECT_EQ(defaults, 0);

  EXPECT_EQ(browser.open("file:///etc/passwd").error().kind, ErrorKind::Refused);

  SystemBrowser fallback(std::nullopt, [&](const std::string&) -> Result<void> {
    ++defaults;
    return {};
  });
  ASSERT_TRUE(fallback.open("https://example.com/").ok());
  EXPECT_EQ(defaults, 1) << "without a command the desktop's handler opens it";

  SystemBrowser broken("sh -c 'unterminated", nullptr);
  EXPECT_EQ(broken.open("https://example.com/").error().kind, ErrorKind::Invalid);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace wrendle::shell::ports
