#include "shell/signin/sign_in_channel.hpp"

#include <mutex>
#include <optional>

namespace wrendle::shell::signin {

namespace detail {

struct ChannelState {
  std::mutex mu;
  std::optional<SignInResult> result; // guarded by mu; sent and not yet handed to a waiter
  std::optional<Error> closedWith;    // guarded by mu; set once the sender has gone
  ResultCallback waiter;              // guarded by mu; set while a wait is pending
  SteadyTime deadline;                // guarded by mu; the pending wait's deadline
};

} // namespace detail

namespace {

// Hands `r` to `done`; a throwing callback must not unwind into the listener thread.
void deliver(ResultCallback& done, SignInResult r) noexcept {
  try {
    done(std::move(r));
  } catch (...) {
  }
}

} // namespace

std::pair<SignInSender, SignInReceiver> makeSignInChannel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {SignInSender(state), SignInReceiver(state)};
}

SignInSender& SignInSender::operator=(SignInSender&& other) noexcept {
  if (this != &other) {
    close(Error::cancelled(std::string(kNotCompleted)));
    state_ = std::move(other.state_);
  }
  return *this;
}

SignInSender::~SignInSender() {
  close(Error::cancelled(std::string(kNotCompleted)));
}

void SignInSender::send(SignInResult result) {
  if (!state_) {
    return;
  }
  ResultCallback done;
  {
    std::lock_guard lock(state_->mu);
    if (state_->result || state_->closedWith) {
      return;
    }
    if (!state_->waiter) {
      state_->result.emplace(std::move(result));
      return;
    }
    done = std::exchange(state_->waiter, {});
    // Later sends are dropped: the channel's one result has been used.
    state_->closedWith = Error::cancelled(std::string(kNotCompleted));
  }
  deliver(done, std::move(result));
}

void SignInSender::close(Error why) {
  if (!state_) {
    return;
  }
  ResultCallback done;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->closedWith) {
      state_->closedWith = why;
    }
    done = std::exchange(state_->waiter, {});
  }
  if (done) {
    deliver(done, std::move(why));
  }
  state_.reset();
}

void SignInSender::expireWait(SteadyTime now) {
  if (!state_) {
    return;
  }
  ResultCallback done;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->waiter || now < state_->deadline) {
      return;
    }
    done = std::exchange(state_->waiter, {});
  }
  deliver(done, Error::timeout(std::string(kNotCompleted)));
}

void SignInReceiver::wait(SteadyTime deadline, ResultCallback done) && {
  auto state = std::move(state_);
  if (!state) {
    deliver(done, Error::internal("a sign-in receiver was awaited twice"));
    return;
  }
  SignInResult answer = Error::cancelled(std::string(kNotCompleted));
  {
    std::lock_guard lock(state->mu);
    if (state->result) {
      answer = std::move(*state->result);
      state->result.reset();
    } else if (state->closedWith) {
      answer = *state->closedWith;
    } else {
      state->waiter = std::move(done);
      state->deadline = deadline;
      return;
    }
  }
  deliver(done, std::move(answer));
}

} // namespace wrendle::shell::signin
