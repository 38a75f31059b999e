// The `app` store: what the start screen shows before anything else is known, and the `app.ping`
// intent that exercises the whole bridge (end-to-end tests and the round-trip benchmark). It is
// the template of every store: a typed state with toJson, a class per generation offering the
// store's changes, and typed intents.
//
// | field        | type    | meaning                                               |
// |--------------|---------|-------------------------------------------------------|
// | `name`       | string  | "Wrendle"                                             |
// | `version`    | string  | the build's version                                   |
// | `generation` | integer | the page generation the store belongs to              |
// | `pings`      | integer | how many `app.ping` intents this generation answered  |
//
// | intent     | arguments | answer                |
// |------------|-----------|-----------------------|
// | `app.ping` | none      | the new `pings` count |
#pragma once

#include "client/store/intent.hpp"
#include "client/store/store.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace wrendle::client {
struct Generation;
} // namespace wrendle::client

namespace wrendle::client::frame {

inline constexpr std::string_view kAppStore = "app";

struct AppInfo {
  std::string name;
  std::string version;
};

// The product's name and the version this build was made as.
AppInfo buildAppInfo();

struct AppState {
  AppInfo info;
  std::uint64_t generation = 0;
  std::uint64_t pings = 0;
};
nlohmann::json toJson(const AppState& state);

// The `app` store of one page generation.
class AppStore {
public:
  AppStore(ui::PageStream& stream, AppInfo info, std::uint64_t generation);

  const AppState& state() const { return store_.state(); }
  // Counts one ping and answers the new count.
  std::uint64_t ping();

private:
  store::Store<AppState> store_;
};

// Registers `app.ping`.
void addAppIntents(store::IntentTable<Generation>& intents);

} // namespace wrendle::client::frame
