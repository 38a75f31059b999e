// Task<T>: the coroutine type of the client core.
//
// - Lazy: calling a coroutine that returns Task<T> runs nothing; `co_await` starts it, and the
//   awaiting coroutine resumes when it ends. A Task is awaited once, as an rvalue:
//   `co_await fetch()` or `co_await std::move(task)`.
// - `co_await task` yields Result<T>: the value, or the Error it ended with, so callers branch
//   on ErrorKind (Http/Refused, Offline, Tls, Timeout, Cancelled, ...). Inside the body:
//       co_return value;                     // Task<T>: success
//       co_return fail(Error::io("..."));    // Task<T>: failure
//       co_return;                           // Task<void>: success
//       co_await failWith(Error::io("..")); // any Task: end now with an error (Task<void>'s way)
//       T v = co_await orReturn(std::move(r)); // r's value, or end now with r's error (Rust's `?`)
//   After failWith/orReturn the body's locals are destroyed when the awaiting task drops the
//   Task, right after it resumes.
// - An exception escaping the body is captured as ErrorKind::Internal with its what() text.
// - Completing synchronously never grows the stack (a loop of 100k `co_await child()` is fine):
//   the awaiter and the finished task hand control over with a flag rather than nested resumes,
//   which holds even where the compiler does not turn symmetric transfer into a tail call (gcc
//   at -O0). Stack depth is bounded by how deeply tasks await one another, not by iterations.
// - Parameters own their data: take std::string, not std::string_view or const&, since a view
//   into the caller's buffer dangles after the first suspension. Lambdas that are coroutines
//   must not capture (their captures die with the lambda object); use parameters.
// - gcc 12 (our compiler) has two coroutine bugs every task must steer around:
//   1. A lambda or a braced aggregate (`Foo{a, b}`) created in a statement that contains
//      co_await is destroyed twice (double free). Name it first:
//          auto read = [id] { return db.read(id); };             // not inline in the co_await
//          Result<Row> r = co_await runBlocking(loop, pool, read);
//   2. `co_await` of a temporary inside an if/switch condition, with a branch that co_returns,
//      never resumes. Bind the result first:
//          if (auto r = co_await save(); !r.ok()) { ... }     // not: if (!(co_await save()).ok())
//   The asan preset (gcc) catches the first as a double free; runSync reports the second as a
//   stalled task. A Result<T> is [[nodiscard]]: `(void)co_await t;` says an error is deliberately
//   ignored.
// - A Task runs on the thread that resumes it; in Wrendle that is always the loop's thread.
//   Start top-level tasks with TaskScope::spawn (scope.hpp) or, in tests, runSync
//   (manual_loop.hpp).
#pragma once

#include "base/result.hpp"

#include <cassert>
#include <concepts>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace wrendle::runtime {

template <typename T = void> class Task;

namespace detail {

template <typename T> struct IsResult : std::false_type {};
template <typename T> struct IsResult<Result<T>> : std::true_type {};

// Turns the exception being handled into an ErrorKind::Internal error. Call inside a catch.
Error currentExceptionError() noexcept;

// What every task promise shares: who awaits it and the start/finish handshake.
class TaskPromiseBase {
public:
  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      return h.promise().finish();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  // The body has ended (or failed early). Whoever comes second of {awaiter suspended, body
  // ended} resumes the awaiter: here by transfer, or in start() by not suspending at all.
  std::coroutine_handle<> finish() noexcept {
    finished_ = true;
    if (std::exchange(handshake_, true)) {
      return continuation_;
    }
    return std::noop_coroutine();
  }

  // Runs the task until it first suspends; answers whether the caller must suspend.
  bool start(std::coroutine_handle<> self, std::coroutine_handle<> caller) {
    continuation_ = caller;
    self.resume();
    return !std::exchange(handshake_, true);
  }

  bool finished() const noexcept { return finished_; }

private:
  std::coroutine_handle<> continuation_;
  bool handshake_ = false;
  bool finished_ = false;
};

template <typename T> class TaskPromise : public TaskPromiseBase {
public:
  Task<T> get_return_object() noexcept;
  void return_value(Result<T> r) { result_.emplace(std::move(r)); }
  void unhandled_exception() noexcept { result_.emplace(currentExceptionError()); }
  void fail(Error e) { result_.emplace(std::move(e)); }
  Result<T> take() {
    assert(result_.has_value());
    return std::move(*result_);
  }

private:
  std::optional<Result<T>> result_;
};

template <> class TaskPromise<void> : public TaskPromiseBase {
public:
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void unhandled_exception() noexcept { result_ = currentExceptionError(); }
  void fail(Error e) { result_ = std::move(e); }
  Result<void> take() { return std::move(result_); }

private:
  Result<void> result_;
};

template <typename P>
concept TaskPromiseType = std::derived_from<P, TaskPromiseBase> && requires(P& p, Error e) {
  p.fail(std::move(e));
};

} // namespace detail

template <typename T> class [[nodiscard]] Task {
  static_assert(!detail::IsResult<T>::value,
                "Task<T> already carries an Error: write Task<T>, not Task<Result<T>>");

public:
  using promise_type = detail::TaskPromise<T>;
  using value_type = T;

  // An empty task; awaiting it yields ErrorKind::Internal.
  Task() noexcept = default;
  Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // Destroys the coroutine, wherever it is suspended (its awaiters unregister themselves).
  ~Task() { reset(); }

  // False for an empty (default-constructed or moved-from) task.
  bool valid() const noexcept { return static_cast<bool>(h_); }

  class Awaiter {
  public:
    explicit Awaiter(std::coroutine_handle<promise_type> h) noexcept : h_(h) {}
    bool await_ready() const noexcept { return !h_; }
    bool await_suspend(std::coroutine_handle<> caller) { return h_.promise().start(h_, caller); }
    Result<T> await_resume() {
      if (!h_) {
        return Error::internal("awaited an empty Task");
      }
      return h_.promise().take();
    }

  private:
    std::coroutine_handle<promise_type> h_;
  };

  // Starts the task; the awaiting coroutine resumes with its Result<T>.
  Awaiter operator co_await() && noexcept { return Awaiter(h_); }

private:
  friend class detail::TaskPromise<T>;
  explicit Task(std::coroutine_handle<promise_type> h) noexcept : h_(h) {}
  void reset() noexcept {
    if (h_) {
      std::exchange(h_, {}).destroy();
    }
  }
  std::coroutine_handle<promise_type> h_;
};

namespace detail {
template <typename T> Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// Ends the awaiting task with an error and hands control to whoever awaits it.
template <TaskPromiseType P>
std::coroutine_handle<> failTask(std::coroutine_handle<P> h, Error e) noexcept {
  h.promise().fail(std::move(e));
  return h.promise().finish();
}
} // namespace detail

// `co_await failWith(err);` ends the current Task with err (never resumes).
class [[nodiscard]] FailWith {
public:
  explicit FailWith(Error e) : error_(std::move(e)) {}
  bool await_ready() const noexcept { return false; }
  template <detail::TaskPromiseType P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    return detail::failTask(h, std::move(error_));
  }
  void await_resume() const noexcept {}

private:
  Error error_;
};
inline FailWith failWith(Error e) {
  return FailWith(std::move(e));
}

// `T v = co_await orReturn(std::move(r));`: r's value, or the current Task ends with r's error.
template <typename T> class [[nodiscard]] OrReturn {
public:
  explicit OrReturn(Result<T> r) : r_(std::move(r)) {}
  bool await_ready() const noexcept { return r_.ok(); }
  template <detail::TaskPromiseType P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    return detail::failTask(h, std::move(r_).error());
  }
  T await_resume() { return std::move(r_).value(); }

private:
  Result<T> r_;
};
template <typename T> OrReturn<T> orReturn(Result<T> r) {
  return OrReturn<T>(std::move(r));
}

} // namespace wrendle::runtime
