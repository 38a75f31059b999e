#include "client/core.hpp"
#include "client/core_test_support.hpp"
#include "client/store/store_shape.hpp"

#include <gtest/gtest.h>

namespace wrendle::client::frame {
namespace {

using i18n::tr;
using nlohmann::json;

TEST(SaveStatus, AReportReplacesEveryFieldAndReachesTheLivePage) {
  testing::CoreFixture f;
  f.core.pageLoaded();
  const json attached = f.callOk("ui.attach", json::object());
  EXPECT_EQ(attached["stores"]["saveStatus"], (json{{"status", "saved"},
                                                    {"scope", "document"},
                                                    {"message", tr("Ready").toJson()},
                                                    {"quiet", false}}));

  f.core.saveStatus().report(SaveState::Saving, SaveScope::Project, tr("Creating folder..."));
  f.core.saveStatus().report(SaveState::Error, SaveScope::Document, {}, true);
  EXPECT_EQ(f.core.generation()->saveStatus.state(),
            (SaveStatus{SaveState::Error, SaveScope::Document, std::nullopt, true}))
      << "the second report leaves nothing of the first";

  f.core.pageLoaded();
  const json again = f.callOk("ui.attach", json::object());
  EXPECT_EQ(again["stores"]["saveStatus"]["status"], "error") << "a new page sees the last report";
}

TEST(SaveStatus, Shape) {
  store::testing::expectStoreShape(
      "saveStatus", {{"start", toJson(SaveStatus{})},
                     {"default text", toJson(SaveStatus{SaveState::Saving, SaveScope::Settings,
                                                        std::nullopt, false})},
                     {"message", toJson(SaveStatus{SaveState::Error, SaveScope::Project,
                                                   tr("Could not move documents"), false})}});
}

} // namespace
} // namespace wrendle::client::frame
