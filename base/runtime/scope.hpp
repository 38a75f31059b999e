// TaskScope: the owner of detached tasks. "Every detached task belongs to an owner that
// outlives it or cancels it": a page generation, the device scope, a SingleFlight each hold a
// TaskScope, and spawn() their background work into it.
//
// - spawn() starts the task at once (it runs until its first suspension, like calling an async
//   function in a page) and keeps it until it ends; an error other than Cancelled is logged.
// - cancel() asks politely: the scope's token is cancelled, so waits that took it resume with
//   ErrorKind::Cancelled and the tasks end on their own.
// - Destroying the scope ends its tasks at once: each coroutine is destroyed where it is
//   suspended (its waits unregister; it is never resumed again), then the token is cancelled
//   so blocking jobs that poll it can stop. Destroy a scope from outside its own tasks (a
//   posted teardown, the owner's destructor), never from inside one of them.
// - Shielded work (a create the service answered, a park) must finish once started: hand it to
//   a scope that outlives the canceller with shield(); tearing down the page's scope then
//   neither cancels nor destroys it, and the awaiting task, if still alive, gets the result.
//   Shielded work takes no token from the short-lived scope and its parameters own its data.
//
// Loop thread only.
#pragma once

#include "base/result.hpp"
#include "base/runtime/async_value.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/task.hpp"

#include <coroutine>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace wrendle::runtime {

namespace detail {

// Who is told when a top-level coroutine has finished (and destroys it).
class RootOwner {
public:
  virtual void rootFinished(std::coroutine_handle<> h) noexcept = 0;

protected:
  ~RootOwner() = default;
};

class RootPromise;

// The top-level coroutine that awaits one Task and hands its result to a sink. Owned either by
// a RootOwner (destroyed when it finishes) or by this handle.
class [[nodiscard]] RootTask {
public:
  using promise_type = RootPromise;
  RootTask(RootTask&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  RootTask& operator=(RootTask&&) = delete;
  ~RootTask() {
    if (h_) {
      h_.destroy();
    }
  }
  // Runs until the first suspension; the handle keeps ownership.
  void start() { h_.resume(); }
  // Gives up ownership: the caller sets promise().owner and resumes it.
  std::coroutine_handle<RootPromise> release() noexcept { return std::exchange(h_, {}); }

private:
  friend class RootPromise;
  explicit RootTask(std::coroutine_handle<RootPromise> h) : h_(h) {}
  std::coroutine_handle<RootPromise> h_;
};

class RootPromise {
public:
  RootTask get_return_object() noexcept {
    return RootTask(std::coroutine_handle<RootPromise>::from_promise(*this));
  }
  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    void await_suspend(std::coroutine_handle<RootPromise> h) noexcept {
      if (RootOwner* o = h.promise().owner) {
        o->rootFinished(h); // destroys h
      }
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  // Only a throwing sink gets here; the awaited Task captures its own exceptions.
  void unhandled_exception() noexcept;

  RootOwner* owner = nullptr;
};

template <typename T, typename Sink> RootTask runRoot(Task<T> task, Sink sink) {
  Result<T> r = co_await std::move(task);
  sink(std::move(r));
}

} // namespace detail

class TaskScope final : private detail::RootOwner {
public:
  // `name` appears in log lines about this scope's tasks ("page", "device", ...).
  explicit TaskScope(std::string name = "tasks");
  // Destroys every unfinished task where it is suspended, then cancels the token.
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;

  // Starts `task` now, owned by this scope; its value is dropped and an error other than
  // Cancelled is logged. A scope being destroyed drops new tasks unstarted.
  template <typename T> void spawn(Task<T> task) {
    if (closing_) {
      return;
    }
    auto sink = [this](Result<T> r) {
      if (!r.ok()) {
        reportError(r.error());
      }
    };
    adopt(detail::runRoot(std::move(task), std::move(sink)));
  }

  // Starts `task` now, owned by this scope, and answers its future result (awaited on `loop`).
  // If this scope is destroyed first, the result is ErrorKind::Cancelled.
  template <typename T> AsyncValue<T> start(EventLoop& loop, Task<T> task) {
    AsyncValue<T> result(loop);
    if (closing_) {
      result.complete(Error::cancelled("task scope " + name_ + " is closing"));
      return result;
    }
    // The sink holds a copy of the value; destroying the root unstarted or mid-way drops it,
    // so a guard completes it with Cancelled in that case.
    adopt(detail::runRoot(std::move(task), Deliver<T>{result}));
    return result;
  }

  // The token of this scope: cancelled by cancel() and when the scope is destroyed.
  CancellationToken token() const { return source_.token(); }
  // Cancels the token; tasks that honour it end with ErrorKind::Cancelled on their own.
  void cancel() { source_.cancel(); }
  // Tasks started and not yet finished.
  std::size_t size() const noexcept { return roots_.size(); }
  const std::string& name() const noexcept { return name_; }

private:
  // Completes an AsyncValue with the task's result; if destroyed before that (the scope ended
  // the task), completes it with Cancelled so its awaiter does not wait forever.
  template <typename T> struct Deliver {
    explicit Deliver(AsyncValue<T> v) : value(std::move(v)) {}
    Deliver(Deliver&& other) noexcept : value(std::move(other.value)) { other.value.reset(); }
    Deliver(const Deliver&) = delete;
    ~Deliver() {
      if (value) {
        value->complete(Error::cancelled("the owning task scope ended the task"));
      }
    }
    void operator()(Result<T> r) {
      value->complete(std::move(r));
      value.reset();
    }
    std::optional<AsyncValue<T>> value;
  };

  // Takes ownership of a root coroutine and starts it.
  void adopt(detail::RootTask root);
  void rootFinished(std::coroutine_handle<> h) noexcept override;
  void reportError(const Error& e) const noexcept;

  std::string name_;
  CancellationSource source_;
  std::unordered_set<void*> roots_; // addresses of the running root coroutines
  bool closing_ = false;
};

// Starts `work` owned by `owner` (a scope that outlives the caller, such as the device scope)
// and answers its future result: `Result<Id> r = co_await shield(loop, deviceScope, create());`
// Cancelling or destroying the awaiting task does not stop the work.
template <typename T> AsyncValue<T> shield(EventLoop& loop, TaskScope& owner, Task<T> work) {
  return owner.start(loop, std::move(work));
}

} // namespace wrendle::runtime
