// The shell's own bridge commands on Linux: log, opener, window, HTTP proxy.
#pragma once

#include "shell/platform/linux/app.hpp"

namespace wrendle::shell::linux_ {

// Registers every native command on the app's bridge. Call before App::open.
void registerCommands(App& app);

} // namespace wrendle::shell::linux_
