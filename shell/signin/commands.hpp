// The relay's two bridge commands for the page.
//
//   | command         | thread | args | answer                                  |
//   |-----------------|--------|------|-----------------------------------------|
//   | begin_sign_in   | Main   | none | the listener's port, a number           |
//   | await_sign_in   | Async  | none | the redirect's query string, a string   |
// Errors are the relay's own texts (see pending_sign_in.hpp).
#pragma once

#include "shell/bridge/bridge.hpp"
#include "shell/signin/pending_sign_in.hpp"

#include <functional>
#include <vector>

namespace wrendle::shell::signin {

// The two table rows; hands `raiseMainWindow` to `pending`. `raiseMainWindow` is called on a
// listener's thread: it must carry the work to the GTK thread itself. `pending` must outlive
// the bridge.
std::vector<bridge::Command> signInCommands(PendingSignIn& pending,
                                            std::function<void()> raiseMainWindow);

} // namespace wrendle::shell::signin
