#include "shell/signin/pending_sign_in.hpp"

#include "base/log.hpp"
#include "shell/net/loopback.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace wrendle::shell::signin {

namespace {

std::string portError(const Error& lastBindError) {
  std::string list = "[";
  for (std::size_t i = 0; i < kCallbackPorts.size(); ++i) {
    list += (i == 0 ? "" : ", ") + std::to_string(kCallbackPorts[i]);
  }
  list += "]";
  return "no callback port is free. Wrendle needs one of " + list +
         " to receive the sign-in, and every one of them is in use: " + lastBindError.message;
}

} // namespace

PendingSignIn::PendingSignIn(SignInTiming timing) : timing_(timing) {}

PendingSignIn::~PendingSignIn() {
  {
    std::lock_guard lock(stopMu_);
    if (stop_) {
      stop_->store(true);
    }
  }
  std::lock_guard lock(threadsMu_);
  for (auto& t : threads_) {
    t.thread.join();
  }
}

void PendingSignIn::setMainWindowRaiser(std::function<void()> raise) {
  std::lock_guard lock(raiserMu_);
  raiser_ = std::move(raise);
}

Result<std::uint16_t> beginSignIn(PendingSignIn& pending) {
  // 1. The listener of an earlier sign-in ends within one poll interval; until then it may
  //    still hold its port, so this one may bind the next.
  {
    std::lock_guard lock(pending.stopMu_);
    if (pending.stop_) {
      pending.stop_->store(true);
      pending.stop_.reset();
    }
  }
  // 2-3. Bind; the helper sets SO_REUSEADDR only, so a port another process listens on is busy.
  auto bound = net::bindFirstFree(kCallbackPorts);
  if (!bound) {
    return Error::io(portError(bound.error()));
  }
  const std::uint16_t port = bound->port();

  // 4-5. Channel, StopFlag, thread.
  auto [sender, receiver] = makeSignInChannel();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> raiser;
  {
    std::lock_guard lock(pending.raiserMu_);
    raiser = pending.raiser_;
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  try {
    thread = std::thread([listener = CallbackListener{std::move(*bound), std::move(sender), stop,
                                                      std::move(raiser), pending.timing_},
                          finished]() mutable {
      listener.run();
      // Drop the listener's socket, channel end and flag before saying so.
      { auto done = std::move(listener); }
      finished->store(true);
    });
  } catch (const std::system_error& e) {
    // The system is out of threads: nothing was started, nothing is published.
    return Error::internal(std::string("could not start the sign-in listener: ") + e.what());
  }
  {
    std::lock_guard lock(pending.threadsMu_);
    // Join the listeners that have ended (at once, they are done) and keep the new one.
    std::erase_if(pending.threads_, [](PendingSignIn::ListenerThread& t) {
      if (!t.finished->load()) {
        return false;
      }
      t.thread.join();
      return true;
    });
    pending.threads_.push_back({std::move(thread), std::move(finished)});
  }

  // 6-7. Publish the receiver and the flag, each under its own lock.
  {
    std::lock_guard lock(pending.receiverMu_);
    pending.receiver_ = std::move(receiver);
  }
  {
    std::lock_guard lock(pending.stopMu_);
    pending.stop_ = std::move(stop);
  }
  log::info("oauth", "sign-in listener on 127.0.0.1:" + std::to_string(port));
  return port;
}

void awaitSignIn(PendingSignIn& pending, ResultCallback done) {
  std::optional<SignInReceiver> receiver;
  {
    std::lock_guard lock(pending.receiverMu_);
    receiver = std::exchange(pending.receiver_, std::nullopt);
  }
  if (!receiver) {
    try {
      done(Error::notFound(std::string(kNothingWaiting)));
    } catch (...) {
    }
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + pending.timing_.awaitDeadline;
  std::move(*receiver).wait(deadline, std::move(done));
}

runtime::AsyncValue<std::string> awaitSignIn(PendingSignIn& pending, runtime::EventLoop& loop) {
  runtime::AsyncValue<std::string> value(loop);
  awaitSignIn(pending, [value](SignInResult r) { value.complete(std::move(r)); });
  return value;
}

} // namespace wrendle::shell::signin
