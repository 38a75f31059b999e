#include "client/frame/app_store.hpp"

#include "client/core.hpp"

#include <utility>

namespace wrendle::client::frame {

using nlohmann::json;

AppInfo buildAppInfo() {
  return {"Wrendle", WRENDLE_VERSION};
}

json toJson(const AppState& state) {
  return {{"name", state.info.name},
          {"version", state.info.version},
          {"generation", state.generation},
          {"pings", state.pings}};
}

AppStore::AppStore(ui::PageStream& stream, AppInfo info, std::uint64_t generation)
    : store_(stream, std::string(kAppStore), AppState{std::move(info), generation, 0}) {}

std::uint64_t AppStore::ping() {
  store_.change([](AppState& s) { ++s.pings; });
  return state().pings;
}

namespace {
Result<json> ping(Generation& generation, store::NoArgs) {
  return json(generation.app.ping());
}
} // namespace

void addAppIntents(store::IntentTable<Generation>& intents) {
  intents.add<store::NoArgs>("app.ping", ping);
}

} // namespace wrendle::client::frame
