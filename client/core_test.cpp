#include "client/core_test_support.hpp"
#include "client/ui/wire.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace wrendle::client {
namespace {

using nlohmann::json;

TEST(Core, BuildsOneGenerationPerPageAndStopsAnsweringOnceStopped) {
  testing::CoreFixture f;
  EXPECT_EQ(f.core.generation(), nullptr);
  auto early = f.call("app.ping", {{"gen", 1}});
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->error().message, ui::kStalePageGeneration) << "no page yet";

  f.core.pageLoaded();
  Generation* first = f.core.generation();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->page.number(), 1u);
  EXPECT_EQ(&first->core, &f.core);
  f.core.pageGone();
  EXPECT_EQ(f.core.generation(), nullptr) << "a dead web process leaves no generation";

  f.core.pageLoaded();
  ASSERT_NE(f.core.generation(), nullptr);
  EXPECT_EQ(f.core.generation()->page.number(), 2u);
  auto malformed = f.call("app.ping", json::array({1}));
  ASSERT_TRUE(malformed.has_value());
  EXPECT_EQ(malformed->error().kind, ErrorKind::Invalid);

  Result<void> stopped = runtime::runSync(f.loop, f.core.stop());
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(f.core.generation(), nullptr);
  auto late = f.call("app.ping", {{"gen", 2}});
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->error().message, "the client core has stopped");
}

TEST(Core, APageServiceCallWithoutASessionIsRefusedWithoutANetworkRequest) {
  testing::CoreFixture f;
  std::optional<Result<ports::HttpRequest>> answer;
  f.core.prepareServiceCall({"GET", "/api/v1/projects?x=1", {}, ""},
                            [&](Result<ports::HttpRequest> r) { answer = std::move(r); });
  f.loop.runUntilIdle();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().message, "Not signed in: /api/v1/projects needs a Wrendle session.");
  EXPECT_TRUE(f.http.requests().empty());
}

} // namespace
} // namespace wrendle::client
