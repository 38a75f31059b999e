#include "base/log.hpp"
#include "client/core.hpp"
#include "client/core_test_support.hpp"
#include "client/frame/device_store.hpp"
#include "client/store/store_shape.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace wrendle::client::frame {
namespace {

using nlohmann::json;

std::string record(const json& state) {
  return json{{"state", state}, {"version", 0}}.dump();
}

TEST(DeviceSettings, RecordsAreLaidOverTheDefaults) {
  const json layout = {{"leftWidth", 30}, {"leftCollapsed", true}};
  const json preferences = {{"fontSize", 20}};
  DeviceSettings stored{"dark", "de", layout, preferences};
  struct Row {
    const char* label;
    std::map<std::string, std::string> records;
    DeviceSettings expected;
    const char* warnedKey; // the record named in a Warn line, or null
  };
  const std::string big = record({{"x", std::string(kMaxRecordStateBytes, 'a')}});
  const Row rows[] = {
      {"nothing stored", {}, DeviceSettings{}, nullptr},
      {"every record",
       {{"wrendle:theme:v1", record({{"themeMode", "dark"}})},
        {"wrendle-locale", record({{"language", "de"}})},
        {"wrendle:workspace-layout:v3", record(layout)},
        {"wrendle:writing-preferences:v1", record(preferences)}},
       stored,
       nullptr},
      {"theme record that is not JSON",
       {{"wrendle:theme:v1", "{\"state\":{\"themeMode\":"}},
       DeviceSettings{},
       "wrendle:theme:v1"},
      {"an unknown theme", {{"wrendle:theme:v1", record({{"themeMode", "blue"}})}}, {}, "theme"},
      {"a language the interface does not speak",
       {{"wrendle-locale", record({{"language", "pt"}})}},
       {},
       "wrendle-locale"},
      {"a layout that is not an object",
       {{"wrendle:workspace-layout:v3", record(json::array({1, 2}))}},
       {},
       "workspace-layout"},
      {"a record without its version",
       {{"wrendle:writing-preferences:v1", json{{"state", preferences}}.dump()}},
       {},
       "writing-preferences"},
      {"an oversized layout", {{"wrendle:workspace-layout:v3", big}}, {}, "workspace-layout"},
      {"one damaged record leaves the others",
       {{"wrendle:theme:v1", "[]"}, {"wrendle-locale", record({{"language", "it"}})}},
       DeviceSettings{"light", "it", json::object(), json::object()},
       "wrendle:theme:v1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    log::ScopedTestSink logs;
    EXPECT_EQ(toJson(readDeviceSettings(row.records)), toJson(row.expected));
    if (row.warnedKey) {
      EXPECT_TRUE(logs.contains("device", row.warnedKey));
      EXPECT_TRUE(logs.contains("device", "using the defaults"));
    } else {
      EXPECT_TRUE(logs.records().empty());
    }
  }
}

struct DeviceFixture : testing::CoreFixture {
  DeviceFixture() { core.pageLoaded(); }
};

TEST(DeviceStore, ChangesArePublishedKeptAndShown) {
  DeviceFixture f;
  ASSERT_EQ(f.chrome.shown.size(), 1u) << "the start's appearance, before any page";
  EXPECT_EQ(f.chrome.shown[0].themeMode, "light");

  json snap = f.callOk("ui.attach", json::object());
  EXPECT_EQ(snap["stores"]["device"], (json{{"themeMode", "light"},
                                            {"language", nullptr},
                                            {"layout", json::object()},
                                            {"preferences", json::object()}}));

  EXPECT_EQ(f.callOk("device.set_theme", {{"gen", 1}, {"themeMode", "dark"}}),
            (json{{"seq", 1}, {"result", nullptr}}));
  EXPECT_EQ(f.sink.messages.back()["ops"],
            json::array({{{"op", "set"}, {"key", "themeMode"}, {"value", "dark"}}}));
  EXPECT_EQ(f.records.texts["wrendle:theme:v1"], R"({"state":{"themeMode":"dark"},"version":0})");
  ASSERT_EQ(f.chrome.shown.size(), 2u);
  EXPECT_EQ(f.chrome.shown[1].themeMode, "dark");
  EXPECT_EQ(json::parse(f.chrome.shown[1].bootJson)["themeMode"], "dark");

  const json layout = {{"leftWidth", 30}, {"rightCollapsed", true}};
  f.callOk("device.set_layout", {{"gen", 1}, {"layout", layout}});
  f.callOk("device.set_language", {{"gen", 1}, {"language", "fr"}});
  EXPECT_EQ(f.records.writes,
            (std::vector<std::string>{"wrendle:theme:v1", "wrendle:workspace-layout:v3",
                                      "wrendle-locale"}));
  EXPECT_EQ(json::parse(f.records.texts["wrendle:workspace-layout:v3"]),
            (json{{"state", layout}, {"version", 0}}));

  // The same value again changes nothing and writes nothing.
  f.callOk("device.set_theme", {{"gen", 1}, {"themeMode", "dark"}});
  EXPECT_EQ(f.records.writes.size(), 3u);

  // A new page starts from what the device keeps.
  f.core.pageLoaded();
  snap = f.callOk("ui.attach", json::object());
  EXPECT_EQ(snap["stores"]["device"]["themeMode"], "dark");
  EXPECT_EQ(snap["stores"]["device"]["language"], "fr");
  EXPECT_EQ(snap["stores"]["device"]["layout"], layout);
}

TEST(DeviceStore, BadArgumentsChangeNothing) {
  DeviceFixture f;
  f.callOk("ui.attach", json::object());
  const std::pair<const char*, json> rows[] = {
      {"device.set_theme", {{"themeMode", "blue"}}},
      {"device.set_theme", json::object()},
      {"device.set_language", {{"language", "pt"}}},
      {"device.set_layout", {{"layout", json::array()}}},
      {"device.set_preferences", {{"preferences", "big"}}},
      {"device.set_preferences",
       {{"preferences", {{"x", std::string(kMaxRecordStateBytes, 'a')}}}}},
  };
  for (const auto& [intent, args] : rows) {
    SCOPED_TRACE(std::string(intent) + " " + args.dump().substr(0, 60));
    json withGen = args;
    withGen["gen"] = 1;
    auto answer = f.call(intent, withGen);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().kind, ErrorKind::Invalid);
  }
  EXPECT_TRUE(f.records.writes.empty());
  EXPECT_TRUE(f.sink.messages.empty());
  EXPECT_EQ(f.chrome.shown.size(), 1u);
}

TEST(DeviceStore, DamagedRecordReadsAsDefaultsAndIsRewrittenOnChange) {
  testing::CoreFixture::Records seeded;
  seeded["wrendle:theme:v1"] = "{not json";
  log::ScopedTestSink logs;
  testing::CoreFixture f({}, seeded);
  EXPECT_TRUE(logs.contains("device", "wrendle:theme:v1"));
  f.core.pageLoaded();
  EXPECT_EQ(f.callOk("ui.attach", json::object())["stores"]["device"]["themeMode"], "light");
  f.callOk("device.set_theme", {{"gen", 1}, {"themeMode", "system"}});
  EXPECT_EQ(f.records.texts["wrendle:theme:v1"], R"({"state":{"themeMode":"system"},"version":0})");
}

TEST(DeviceStore, FailedWriteKeepsTheSettingForThisLaunchAndWarns) {
  DeviceFixture f;
  f.callOk("ui.attach", json::object());
  f.records.writeError = Error::io("disk full");
  log::ScopedTestSink logs;
  f.callOk("device.set_theme", {{"gen", 1}, {"themeMode", "dark"}});
  EXPECT_TRUE(logs.contains("device", "could not keep wrendle:theme:v1 on this device: disk full"));
  EXPECT_EQ(f.core.generation()->device.state().themeMode, "dark");
}

TEST(DeviceStore, UnreadableRecordsStartFromTheDefaults) {
  testing::CoreFixture::Records none;
  log::ScopedTestSink logs;
  testing::CoreFixture f({}, none, Error::io("permission denied"));
  EXPECT_TRUE(logs.contains("device", "permission denied"));
  ASSERT_EQ(f.chrome.shown.size(), 1u);
  EXPECT_EQ(f.chrome.shown[0].themeMode, "light");
}

TEST(DeviceStore, Shape) {
  DeviceSettings fresh;
  DeviceSettings chosen{"system",
                        "it",
                        {{"leftWidth", 25}, {"leftCollapsed", false}},
                        {{"fontPreset", "mono"}, {"fontSize", 20}}};
  store::testing::expectStoreShape("device",
                                   {{"fresh", toJson(fresh)}, {"chosen", toJson(chosen)}});
}

} // namespace
} // namespace wrendle::client::frame
