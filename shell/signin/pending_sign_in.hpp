// The browser sign-in relay: one sign-in in flight at a time, answered on a loopback port.
//
//   auto port = beginSignIn(pending);        // listener running on 127.0.0.1:<port>/callback
//   ... open the browser on the authorisation URL with that redirect ...
//   awaitSignIn(pending, [](SignInResult r) { ... });           // any thread, see below
//   Result<std::string> q = co_await awaitSignIn(pending, loop); // from the client core
//
// The result is the redirect's query string exactly as received, without the leading '?'
// (the identity provider's `code`, `state` or `error` parameters); the caller checks it.
#pragma once

#include "base/result.hpp"
#include "base/runtime/async_value.hpp"
#include "base/runtime/event_loop.hpp"
#include "shell/signin/callback_listener.hpp"
#include "shell/signin/sign_in_channel.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace wrendle::shell::signin {

// Tried in this order; there is no ephemeral fallback, since the identity provider accepts only
// redirect addresses it knows.
inline constexpr std::array<std::uint16_t, 4> kCallbackPorts{5280, 5281, 5282, 5283};

inline constexpr std::string_view kNothingWaiting = "no sign-in is waiting";

// The sign-in in flight, shared by every caller of beginSignIn/awaitSignIn. Made once at
// start-up. Two slots, each behind its own lock; no lock is ever taken while another is held:
//   receiver   the channel end of the newest listener; put by beginSignIn (discarding an older
//              one), taken out by awaitSignIn
//   stop flag  the newest listener's StopFlag; raised and replaced by the next beginSignIn
// Besides those, it keeps the listener threads so that destroying it stops and joins them.
class PendingSignIn {
public:
  explicit PendingSignIn(SignInTiming timing = {});
  // Raises the newest StopFlag and joins every listener (each ends within one poll interval).
  ~PendingSignIn();
  PendingSignIn(const PendingSignIn&) = delete;
  PendingSignIn& operator=(const PendingSignIn&) = delete;

  // What a listener calls, on its own thread, when its redirect has come: bring the main window
  // forward. Set by the shell at start-up; until then nothing is raised.
  void setMainWindowRaiser(std::function<void()> raise);

  const SignInTiming& timing() const noexcept { return timing_; }

private:
  friend Result<std::uint16_t> beginSignIn(PendingSignIn& pending);
  friend void awaitSignIn(PendingSignIn& pending, ResultCallback done);

  struct ListenerThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished; // shared with the thread, which sets it last
  };

  const SignInTiming timing_;

  std::mutex receiverMu_;
  std::optional<SignInReceiver> receiver_; // guarded by receiverMu_

  std::mutex stopMu_;
  StopFlag stop_; // guarded by stopMu_

  std::mutex raiserMu_;
  std::function<void()> raiser_; // guarded by raiserMu_

  std::mutex threadsMu_;
  std::vector<ListenerThread> threads_; // guarded by threadsMu_
};

// Stops any listener still running, binds the first free port of kCallbackPorts, starts a
// listener on it and answers the port. Writes the Info record "sign-in listener on
// 127.0.0.1:<port>". When all four ports are busy it fails (ErrorKind::Io) with "no callback
// port is free. Wrendle needs one of [5280, 5281, 5282, 5283] to receive the sign-in, and every
// one of them is in use: " and the last bind error. Returns at once; any thread.
Result<std::uint16_t> beginSignIn(PendingSignIn& pending);

// Takes the newest listener's receiver and calls `done` once with its result: the query string,
// the listener's start-up failure, or "the sign-in was not completed" (ErrorKind::Timeout when a
// deadline passed, Cancelled when a newer sign-in stopped the listener). Without a receiver to
// take (never begun, or already awaited) `done` gets "no sign-in is waiting" (NotFound) at once.
// `done` runs on the calling thread or on the listener's; no thread waits in between.
void awaitSignIn(PendingSignIn& pending, ResultCallback done);

// The same for a task on `loop`: `co_await awaitSignIn(pending, loop)` resumes on the loop.
runtime::AsyncValue<std::string> awaitSignIn(PendingSignIn& pending, runtime::EventLoop& loop);

} // namespace wrendle::shell::signin
