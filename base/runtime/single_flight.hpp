// SingleFlight<T>: one in-flight task shared by many awaiters (token refresh, restore,
// discovery). The first run() starts the flight; later calls join it while it is in flight;
// every joined awaiter gets a copy of its result. Once it has finished, the next run() starts
// a new flight (results are not cached).
//
// The flight is owned by the SingleFlight, not by any awaiter: an awaiter whose token is
// cancelled (or whose task is destroyed) leaves with ErrorKind::Cancelled and the flight goes
// on for the others. Destroying the SingleFlight destroys a flight in progress and answers
// its awaiters ErrorKind::Cancelled. Loop thread only; T must be copyable.
#pragma once

#include "base/runtime/async_value.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/task.hpp"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace wrendle::runtime {

template <typename T> class SingleFlight {
public:
  // Awaiters resume on `loop`.
  explicit SingleFlight(EventLoop& loop, std::string name = "single-flight")
      : loop_(&loop), scope_(std::move(name)) {}
  ~SingleFlight() {
    if (current_) {
      for (auto& w : current_->waiters) {
        w.complete(Error::cancelled("the single flight was destroyed"));
      }
    }
  }
  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

  // Joins the flight in progress, or starts `start()` as a new one (start is called only then,
  // on the loop's thread), and yields its result. `token` cancels this awaiter's wait only.
  Task<T> run(std::function<Task<T>()> start, CancellationToken token = {}) {
    AsyncValue<T> mine(*loop_);
    join(mine, std::move(start));
    Result<T> r = co_await mine.wait(std::move(token));
    if constexpr (std::is_void_v<T>) {
      if (!r.ok()) {
        co_await failWith(std::move(r).error());
      }
    } else {
      co_return r;
    }
  }

  // True while a flight is in progress.
  bool inFlight() const noexcept { return current_ != nullptr; }

private:
  struct Flight {
    std::vector<AsyncValue<T>> waiters;
  };

  void join(const AsyncValue<T>& waiter, std::function<Task<T>()> start) {
    if (!current_) {
      current_ = std::make_shared<Flight>();
      current_->waiters.push_back(waiter);
      scope_.spawn(fly(this, current_, start()));
      return;
    }
    current_->waiters.push_back(waiter);
  }

  // Runs one flight and hands its result to everyone who joined it. Owned by scope_, so it
  // cannot outlive `self`.
  static Task<void> fly(SingleFlight* self, std::shared_ptr<Flight> flight, Task<T> work) {
    Result<T> r = co_await std::move(work);
    if (self->current_ == flight) {
      self->current_.reset();
    }
    for (auto& w : flight->waiters) {
      w.complete(r);
    }
  }

  EventLoop* loop_;
  TaskScope scope_;
  // Shared by this object and the flight's own coroutine, which finishes it.
  std::shared_ptr<Flight> current_;
};

} // namespace wrendle::runtime
