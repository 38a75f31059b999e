#include "shell/signin/commands.hpp"
#include "shell/signin/test_http.hpp"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace wrendle::shell::signin {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPage = "http://127.0.0.1:5274/";

// Calls a command the way the page does and waits for its answer (which may come from a
// listener's thread).
Result<std::string> call(bridge::Bridge& bridge, const std::string& cmd) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  nlohmann::json message{
      {"token", bridge.token()}, {"cmd", cmd}, {"args", nlohmann::json::object()}};
  bridge.handle(kPage, message.dump(),
                [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
  if (future.wait_for(5s) != std::future_status::ready) {
    return Error::timeout(cmd + " did not answer");
  }
  return future.get();
}

TEST(SignInCommands, BeginThenAwaitAnswerJson) {
  PendingSignIn pending({10'000ms, 20ms, 10'000ms});
  bridge::Bridge bridge("launch-token", bridge::PageOrigin(kPage));
  std::atomic<int> raised{0};
  bridge.add(signInCommands(pending, [&raised] { ++raised; }));

  auto begun = call(bridge, "begin_sign_in");
  ASSERT_TRUE(begun) << begun.error().message;
  auto port = nlohmann::json::parse(*begun);
  ASSERT_TRUE(port.is_number_unsigned()) << *begun;
  auto portNumber = port.get<std::uint16_t>();
  EXPECT_TRUE(portNumber >= 5280 && portNumber <= 5283) << portNumber;

  EXPECT_EQ(testing::httpGet(portNumber, "/callback?code=a%22b&state=%E2%9C%93").status, 200);
  auto awaited = call(bridge, "await_sign_in");
  ASSERT_TRUE(awaited) << awaited.error().message;
  EXPECT_EQ(nlohmann::json::parse(*awaited), "code=a%22b&state=%E2%9C%93");

  auto again = call(bridge, "await_sign_in");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "no sign-in is waiting");
}

// Bytes that are not UTF-8 in the raw target still get an answer, never an exception.
TEST(SignInCommands, AQueryThatIsNotUtf8IsStillAnswered) {
  PendingSignIn pending({10'000ms, 20ms, 10'000ms});
  bridge::Bridge bridge("launch-token", bridge::PageOrigin(kPage));
  bridge.add(signInCommands(pending, {}));
  auto begun = call(bridge, "begin_sign_in");
  ASSERT_TRUE(begun) << begun.error().message;
  auto port = nlohmann::json::parse(*begun).get<std::uint16_t>();
  EXPECT_EQ(testing::httpGet(port, "/callback?code=\xff\xfe&state=s").status, 200);
  auto awaited = call(bridge, "await_sign_in");
  ASSERT_TRUE(awaited) << awaited.error().message;
  EXPECT_EQ(nlohmann::json::parse(*awaited), "code=\xEF\xBF\xBD\xEF\xBF\xBD&state=s");
}

} // namespace
} // namespace wrendle::shell::signin
