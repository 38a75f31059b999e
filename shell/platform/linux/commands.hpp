// The shell's own bridge commands on Linux: log, opener, window, HTTP proxy.
#pragma once

#include "shell/http/http_proxy.hpp"
#include "shell/platform/linux/app.hpp"
#include "shell/signin/pending_sign_in.hpp"

namespace wrendle::shell::linux_ {

// Registers every native command on the app's bridge. Call before App::open; `proxy` and
// `signIn` outlive the app.
void registerCommands(App& app, http::HttpProxy& proxy, signin::PendingSignIn& signIn);

} // namespace wrendle::shell::linux_
