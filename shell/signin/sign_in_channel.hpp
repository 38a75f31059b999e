// The one-way channel from a sign-in listener to whoever awaits its redirect.
//
// A listener sends at most one result: the redirect's query string, or an error. The result
// waits in the channel until the receiver asks for it, so a redirect that arrives before anybody
// awaits it is not lost. A sender that goes away without a result, or a wait whose deadline
// passes, answers the waiter with "the sign-in was not completed".
#pragma once

#include "base/result.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace wrendle::shell::signin {

// The error of a sign-in that ended without a redirect (deadline, superseded, await timeout).
inline constexpr std::string_view kNotCompleted = "the sign-in was not completed";

using SignInResult = Result<std::string>;
using ResultCallback = std::function<void(SignInResult)>;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace detail {
struct ChannelState;
}

// The listener's end. Move-only; destroying it closes the channel.
class SignInSender {
public:
  SignInSender(SignInSender&&) noexcept = default;
  SignInSender& operator=(SignInSender&&) noexcept;
  SignInSender(const SignInSender&) = delete;
  SignInSender& operator=(const SignInSender&) = delete;
  ~SignInSender();

  // Delivers the result; only the first result of a channel counts. Any thread.
  void send(SignInResult result);
  // Closes the channel; a waiter still without a result gets `why` (whose message is
  // kNotCompleted). Idempotent.
  void close(Error why);
  // Answers the waiter with kNotCompleted when its deadline is not after `now`. The listener
  // calls this before each poll, so a wait never outlives its deadline by more than one poll.
  void expireWait(SteadyTime now);

private:
  friend std::pair<SignInSender, class SignInReceiver> makeSignInChannel();
  explicit SignInSender(std::shared_ptr<detail::ChannelState> s) : state_(std::move(s)) {}
  // Shared with the receiver: the channel lives until both ends are gone.
  std::shared_ptr<detail::ChannelState> state_;
};

// The awaiting end. Move-only; used at most once.
class SignInReceiver {
public:
  SignInReceiver(SignInReceiver&&) noexcept = default;
  SignInReceiver& operator=(SignInReceiver&&) noexcept = default;
  SignInReceiver(const SignInReceiver&) = delete;
  SignInReceiver& operator=(const SignInReceiver&) = delete;

  // Calls `done` exactly once: with the result, or with kNotCompleted when the sender closes
  // without one or `deadline` passes first. `done` runs on this thread before wait returns when
  // the answer is already there, else later on the sender's thread; never under a lock.
  void wait(SteadyTime deadline, ResultCallback done) &&;

private:
  friend std::pair<SignInSender, SignInReceiver> makeSignInChannel();
  explicit SignInReceiver(std::shared_ptr<detail::ChannelState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState> state_; // shared with the sender, see there
};

std::pair<SignInSender, SignInReceiver> makeSignInChannel();

} // namespace wrendle::shell::signin
