#include "client/core_test_support.hpp"
#include "client/ui/wire.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace wrendle::client
