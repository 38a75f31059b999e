#include "client/frame/app_store.hpp"

#include <cstdint>
#include <utility>

namespace wrendle::client::frame {

using nlohmann::json;

namespace {
constexpr const char* kStore = "app";
} // namespace

AppInfo buildAppInfo() {
  return {"Wrendle", WRENDLE_VERSION};
}

void installAppStore(ui::PageHost& host, AppInfo info) {
  host.addGenerationSetup([info = std::move(info)](ui::PageGeneration& generation) {
    generation.stream().defineStore(kStore, {{"name", info.name},
                                             {"version", info.version},
                                             {"generation", generation.number()},
                                             {"pings", 0}});
  });
  host.registerIntent("app.ping", [](ui::PageGeneration& generation, json, ui::IntentReply reply) {
    auto& stream = generation.stream();
    const auto pings = stream.value(kStore).at("pings").get<std::uint64_t>() + 1;
    stream.set(kStore, "pings", pings);
    reply(json(pings));
  });
}

} // namespace wrendle::client::frame
