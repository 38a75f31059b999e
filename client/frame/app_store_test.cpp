#include "base/runtime/manual_loop.hpp"
#include "client/frame/app_store.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wrendle::client::frame {
namespace {

using nlohmann::json;

class RecordingSink final : public ui::PageSink {
public:
  std::vector<json> messages;

private:
  void deliverImpl(std::string text) override { messages.push_back(json::parse(text)); }
};

json callOk(ui::PageHost& host, const std::string& name, const json& args) {
  json out;
  host.handleCommand(name, args.dump(), [&](Result<std::string> r) {
    ASSERT_TRUE(r.ok()) << r.error().message;
    out = json::parse(r.value());
  });
  return out;
}

TEST(AppStore, PingCountsPerGenerationAndAnswersAfterItsPatch) {
  runtime::ManualLoop loop;
  RecordingSink sink;
  ui::PageHost host(loop, sink);
  installAppStore(host);
  host.pageLoaded();

  EXPECT_EQ(callOk(host, "ui.attach", json::object()),
            (json{{"gen", 1},
                  {"seq", 0},
                  {"stores",
                   {{"app",
                     {{"name", "Wrendle"},
                      {"version", WRENDLE_PROJECT_VERSION},
                      {"generation", 1},
                      {"pings", 0}}}}}}));
  EXPECT_EQ(callOk(host, "app.ping", {{"gen", 1}}), (json{{"seq", 1}, {"result", 1}}));
  EXPECT_EQ(callOk(host, "app.ping", {{"gen", 1}}), (json{{"seq", 2}, {"result", 2}}));
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[1]["ops"],
            json::array({{{"op", "set"}, {"key", "pings"}, {"value", 2}}}));

  host.pageLoaded();
  auto snap = callOk(host, "ui.attach", json::object());
  EXPECT_EQ(snap["stores"]["app"]["generation"], 2);
  EXPECT_EQ(snap["stores"]["app"]["pings"], 0) << "a new page starts a new count";
  EXPECT_EQ(callOk(host, "app.ping", {{"gen", 2}}), (json{{"seq", 1}, {"result", 1}}));
}

} // namespace
} // namespace wrendle::client::frame
