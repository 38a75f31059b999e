#include "base/runtime/manual_loop.hpp"
#include "client/core.hpp"
#include "client/core_test_support.hpp"
#include "client/store/store_shape.hpp"

#include <gtest/gtest.h>
#include <string>

namespace wrendle::client::frame {
namespace {

using nlohmann::json;

TEST(AppStore, PingCountsPerGenerationAndAnswersAfterItsPatch) {
  testing::CoreFixture f;
  f.core.pageLoaded();

  const json attached = f.callOk("ui.attach", json::object());
  EXPECT_EQ(attached["gen"], 1);
  EXPECT_EQ(attached["seq"], 0);
  EXPECT_EQ(attached["stores"]["app"], (json{{"name", "Wrendle"},
                                             {"version", WRENDLE_PROJECT_VERSION},
                                             {"generation", 1},
                                             {"pings", 0}}));
  EXPECT_EQ(f.callOk("app.ping", {{"gen", 1}}), (json{{"seq", 1}, {"result", 1}}));
  EXPECT_EQ(f.callOk("app.ping", {{"gen", 1}}), (json{{"seq", 2}, {"result", 2}}));
  ASSERT_EQ(f.sink.messages.size(), 2u);
  EXPECT_EQ(f.sink.messages[1]["ops"],
            json::array({{{"op", "set"}, {"key", "pings"}, {"value", 2}}}))
      << "only the changed key travels";
  EXPECT_EQ(f.core.generation()->app.state().pings, 2u) << "the typed state, not the JSON";

  f.core.pageLoaded();
  auto snap = f.callOk("ui.attach", json::object());
  EXPECT_EQ(snap["stores"]["app"]["generation"], 2);
  EXPECT_EQ(snap["stores"]["app"]["pings"], 0) << "a new page starts a new count";
  EXPECT_EQ(f.callOk("app.ping", {{"gen", 2}}), (json{{"seq", 1}, {"result", 1}}));
}

TEST(AppStore, Shape) {
  AppState fresh{{"Wrendle", "1.2.3"}, 1, 0};
  AppState pinged = fresh;
  pinged.generation = 3;
  pinged.pings = 2;
  store::testing::expectStoreShape("app", {{"fresh", toJson(fresh)}, {"pinged", toJson(pinged)}});
}

} // namespace
} // namespace wrendle::client::frame
