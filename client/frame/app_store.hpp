// The `app` store: what the start screen shows before anything else is known, and the `app.ping`
// intent that exercises the whole bridge (end-to-end tests and the round-trip benchmark).
//
// | field        | type    | meaning                                               |
// |--------------|---------|-------------------------------------------------------|
// | `name`       | string  | "Wrendle"                                             |
// | `version`    | string  | the build's version                                   |
// | `generation` | integer | the page generation the store belongs to              |
// | `pings`      | integer | how many `app.ping` intents this generation answered  |
//
// `app.ping` (no arguments) increments `pings` and answers with the new count.
#pragma once

#include "client/ui/page_host.hpp"

#include <string>

namespace wrendle::client::frame {

struct AppInfo {
  std::string name;
  std::string version;
};

// The product's name and the version this build was made as.
AppInfo buildAppInfo();

// Defines the `app` store in every generation and registers `app.ping`.
void installAppStore(ui::PageHost& host, AppInfo info = buildAppInfo());

} // namespace wrendle::client::frame
