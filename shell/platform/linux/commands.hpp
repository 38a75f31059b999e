// The shell's own bridge commands on Linux: log, opener, window, HTTP proxy.
#pragma once

#include "shell/http/http_proxy.hpp"
#include "shell/platform/linux/app.hpp"

namespace wrendle::shell::linux_ {

// Registers every native command on the app's bridge. Call before App::open; `proxy` outlives
// the app.
void registerCommands(App& app, http::HttpProxy& proxy);

} // namespace wrendle::shell::linux_
