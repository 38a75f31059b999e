// The shell's own bridge commands, the same on every platform. The platform layer supplies
// what only it can do (hand an address to the desktop, move the window) as Facilities.
//
//   | command                | thread | answers                                   |
//   |------------------------|--------|-------------------------------------------|
//   | write_log              | Main   | null; the record goes to the shell's log  |
//   | open_url               | Main   | null once the desktop took the address    |
//   | start_window_drag      | Main   | null                                      |
//   | toggle_window_maximize | Main   | null                                      |
//   | begin_sign_in          | Main   | the listener's port                       |
//   | await_sign_in          | Async  | the redirect's query (signin/commands.hpp)|
//   | http_fetch             | Async  | a request rid (http/http_proxy.hpp); a    |
//   |                        |        | service path waits for the core's token   |
//   | http_fetch_send        | Async  | the response head                         |
//   | http_fetch_read_body   | Async  | the next piece of the body                |
//   | http_fetch_cancel      | Main   | null                                      |
//   | http_fetch_cancel_body | Main   | null                                      |
// Every row is for the shell's own page (Pages::ShellPage).
#pragma once

#include "base/result.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/http/http_proxy.hpp"
#include "shell/signin/pending_sign_in.hpp"

#include <functional>
#include <string>
#include <vector>

namespace wrendle::shell::bridge {

struct Facilities {
  http::HttpProxy& proxy;
  signin::PendingSignIn& signIn;
  // Hands an http, https, mailto or tel address to the desktop's default handler.
  std::function<Result<void>(const std::string& url)> openExternal;
  std::function<void()> startWindowDrag;
  std::function<void()> toggleMaximize;
  // Brings the main window forward; called on a sign-in listener's thread, so it carries the
  // work to the GTK thread itself.
  std::function<void()> raiseMainWindow;
};

// The table rows. `f.proxy` and `f.signIn` must outlive the bridge.
std::vector<Command> shellCommands(Facilities f);

} // namespace wrendle::shell::bridge
