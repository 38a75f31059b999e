// SignInRelay: the loopback listener that receives the identity provider's redirect after a
// browser sign-in. The shell implements it (one sign-in in flight for the whole process).
//
//   Result<std::uint16_t> port = relay.begin();   // listening on 127.0.0.1:<port>/callback
//   ... open the browser on the authorisation URL with redirect http://127.0.0.1:<port>/callback
//   Result<std::string> query = co_await relay.await(token);   // "code=...&state=..."
//
// The answer is the redirect's query string exactly as received, without the leading '?'; the
// caller checks `state` and reads `code` or `error`. A redirect that arrives before await() is
// called is kept. Each begin() ends the listener of the previous sign-in.
//
// Failures (messages are the relay's own texts, shown to the author as they are):
//   begin: Io, kNoFreePort followed by the last bind error, when all four ports are in use
//   await: Timeout or Cancelled with kNotCompleted (the listener's or the wait's deadline
//          passed, or a newer begin() superseded it); NotFound with kNothingWaiting (never
//          begun, or already awaited); Cancelled when `token` is cancelled
//
// Threads: call on the core's loop thread; await resumes there.
#pragma once

#include "base/result.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/task.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace wrendle::client::ports {

inline constexpr std::string_view kNotCompleted = "the sign-in was not completed";
inline constexpr std::string_view kNothingWaiting = "no sign-in is waiting";
inline constexpr std::string_view kNoFreePort =
    "no callback port is free. Wrendle needs one of [5280, 5281, 5282, 5283] to receive the "
    "sign-in, and every one of them is in use: ";

class SignInRelay {
public:
  virtual ~SignInRelay() = default;

  // Starts listening for a new sign-in and answers the port. Returns at once.
  Result<std::uint16_t> begin() { return beginImpl(); }
  // Waits for the redirect of the newest sign-in (up to the relay's deadline, minutes).
  runtime::Task<std::string> await(runtime::CancellationToken token = {}) {
    return awaitImpl(std::move(token));
  }

private:
  virtual Result<std::uint16_t> beginImpl() = 0;
  virtual runtime::Task<std::string> awaitImpl(runtime::CancellationToken token) = 0;
};

} // namespace wrendle::client::ports
