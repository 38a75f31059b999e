// AsyncValue<T>: a one-shot result that any thread may complete and one task awaits on the
// loop. It is how waits of minutes (a sign-in listener) and answers from worker threads reach
// the client core without holding a pool thread: the producer keeps a copy and calls
// complete() when it has the answer; `co_await value` resumes the task on the loop's thread
// (always through post, never inside complete()).
#pragma once

#include "base/result.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/event_loop.hpp"

#include <cassert>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace wrendle::runtime {

template <typename T> class AsyncValue {
  struct State {
    explicit State(EventLoop& l) : loop(&l) {}
    EventLoop* loop;
    std::mutex mu;
    std::optional<Result<T>> result; // guarded by mu
    std::coroutine_handle<> waiter;  // guarded by mu; set while a task awaits
    bool taken = false;              // loop thread only
  };

public:
  // A value whose awaiter resumes on `loop`. The loop must outlive every producer's complete().
  explicit AsyncValue(EventLoop& loop) : state_(std::make_shared<State>(loop)) {}

  // Delivers the result from any thread. The first completion wins; answers false when the
  // value was already complete (or its wait was cancelled), in which case r is dropped.
  bool complete(Result<T> r) const { return completeState(state_, std::move(r)); }

  // True once completed (or cancelled). Any thread.
  bool isComplete() const {
    std::lock_guard lock(state_->mu);
    return state_->result.has_value();
  }

  class [[nodiscard]] Awaiter {
  public:
    Awaiter(std::shared_ptr<State> s, CancellationToken token)
        : s_(std::move(s)), token_(std::move(token)) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    // A task destroyed while waiting unregisters, so a late completion never resumes it.
    ~Awaiter() {
      if (waiting_) {
        std::lock_guard lock(s_->mu);
        if (s_->waiter == waiting_) {
          s_->waiter = {};
        }
      }
    }

    bool await_ready() {
      if (token_.isCancelled()) {
        completeState(s_, Error::cancelled());
      }
      std::lock_guard lock(s_->mu);
      return s_->result.has_value();
    }
    bool await_suspend(std::coroutine_handle<> h) {
      {
        std::lock_guard lock(s_->mu);
        if (s_->result) {
          return false;
        }
        s_->waiter = h;
        waiting_ = h;
      }
      if (token_.canBeCancelled()) {
        reg_ = token_.onCancel([s = s_] { completeState(s, Error::cancelled()); });
      }
      return true;
    }
    Result<T> await_resume() {
      reg_.reset();
      std::lock_guard lock(s_->mu);
      assert(!s_->taken && "an AsyncValue is awaited once");
      s_->taken = true;
      return std::move(*s_->result);
    }

  private:
    std::shared_ptr<State> s_;
    CancellationToken token_;
    CancellationRegistration reg_;
    std::coroutine_handle<> waiting_;
  };

  // Awaitable on the loop's thread (once): yields the result. When `token` is cancelled first,
  // yields ErrorKind::Cancelled and a later complete() answers false.
  Awaiter wait(CancellationToken token = {}) const { return Awaiter(state_, std::move(token)); }
  Awaiter operator co_await() const { return wait(); }

private:
  static bool completeState(const std::shared_ptr<State>& s, Result<T> r) {
    bool mustResume = false;
    {
      std::lock_guard lock(s->mu);
      if (s->result) {
        return false;
      }
      s->result.emplace(std::move(r));
      mustResume = static_cast<bool>(s->waiter);
    }
    if (mustResume) {
      s->loop->post([s] {
        std::coroutine_handle<> h;
        {
          std::lock_guard lock(s->mu);
          h = std::exchange(s->waiter, {});
        }
        if (h) {
          h.resume();
        }
      });
    }
    return true;
  }

  // Shared by the producer(s) and the awaiting task: lives until the last of them lets go.
  std::shared_ptr<State> state_;
};

} // namespace wrendle::runtime
