// The thread that waits for the identity provider to send the browser back to us.
//
// It serves one kind of request: a target whose query (the text after the first '?') contains
// `code=` or `error=` is the redirect. It answers the callback page, sends the query exactly as
// received on its channel, asks for the main window to come forward and ends. Every other
// request (a favicon, a bare /callback) gets 404 with an empty body and the listener keeps
// waiting. It ends without a redirect when its StopFlag is raised or its deadline passes.
#pragma once

#include "shell/net/loopback.hpp"
#include "shell/signin/sign_in_channel.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::shell::signin {

// Raised by a newer sign-in to end the listener that owns it. Shared by the listener and the
// slot of PendingSignIn that holds the current one.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// How long things wait. Tests inject short values; production uses the defaults.
struct SignInTiming {
  // A listener gives up this long after it starts.
  std::chrono::milliseconds listenerDeadline{300'000};
  // Longest a listener waits for a request before it looks at its StopFlag and deadline again.
  std::chrono::milliseconds pollInterval{250};
  // An await gives up this long after it was called.
  std::chrono::milliseconds awaitDeadline{300'000};
};

// The query of a request target when it is a sign-in redirect: the text after the first '?'
// if one of its '&'-separated parameters is named `code` or `error` (names compared as sent).
// The path is not examined.
std::optional<std::string_view> redirectQuery(std::string_view target);

struct CallbackListener {
  net::ListenSocket socket;
  SignInSender sender;
  StopFlag stop;
  // Brings the main window forward; called on the listener's thread, failures ignored. May be
  // empty (no window).
  std::function<void()> raiseMainWindow;
  SignInTiming timing;

  // The thread's body: serves until the redirect, the StopFlag or the deadline. Writes the Info
  // record "... closed without a redirect" when it ends without one. Consumes the listener.
  void run() noexcept;
};

} // namespace wrendle::shell::signin
