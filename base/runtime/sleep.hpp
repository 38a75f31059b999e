// Awaitable waits on the loop: sleepFor (a cancellable timer) and yieldTo (let queued work run).
// Both are safe to abandon: a task destroyed while waiting cancels its timer or posted resume.
#pragma once

#include "base/result.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/event_loop.hpp"

#include <coroutine>
#include <memory>

namespace wrendle::runtime {

namespace detail {
// A suspended coroutine that a later callback may resume; cleared when the waiter goes away.
struct Resumption {
  explicit Resumption(std::coroutine_handle<> handle) : h(handle) {}
  std::coroutine_handle<> h;
  bool cancelled = false;
  void resume() {
    if (auto handle = std::exchange(h, {})) {
      handle.resume();
    }
  }
};
} // namespace detail

class [[nodiscard]] SleepAwaiter {
public:
  SleepAwaiter(EventLoop& loop, Millis delay, CancellationToken token)
      : loop_(&loop), delay_(delay), token_(std::move(token)) {}
  SleepAwaiter(const SleepAwaiter&) = delete;
  SleepAwaiter& operator=(const SleepAwaiter&) = delete;
  ~SleepAwaiter();

  bool await_ready() const noexcept { return token_.isCancelled(); }
  void await_suspend(std::coroutine_handle<> h);
  Result<void> await_resume();

private:
  EventLoop* loop_;
  Millis delay_;
  CancellationToken token_;
  // Shared by this awaiter and the timer/post callbacks that may outlive it.
  std::shared_ptr<detail::Resumption> resumption_;
  TimerId timer_ = 0;
  CancellationRegistration reg_;
};

// `co_await sleepFor(loop, Millis(2000), token)`: resumes on the loop after `delay` (monotonic
// clock) with ok, or earlier with ErrorKind::Cancelled when `token` is cancelled (the timer is
// cancelled too). Loop thread only.
inline SleepAwaiter sleepFor(EventLoop& loop, Millis delay, CancellationToken token = {}) {
  return SleepAwaiter(loop, delay, std::move(token));
}

class [[nodiscard]] YieldAwaiter {
public:
  explicit YieldAwaiter(EventLoop& loop) : loop_(&loop) {}
  YieldAwaiter(const YieldAwaiter&) = delete;
  YieldAwaiter& operator=(const YieldAwaiter&) = delete;
  ~YieldAwaiter();
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}

private:
  EventLoop* loop_;
  std::shared_ptr<detail::Resumption> resumption_; // shared with the posted callback
};

// `co_await yieldTo(loop)`: resumes after the work already posted to `loop` has run.
inline YieldAwaiter yieldTo(EventLoop& loop) {
  return YieldAwaiter(loop);
}

} // namespace wrendle::runtime
