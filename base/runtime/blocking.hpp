// Blocking work off the loop: a small WorkerPool, runBlocking() to run a function on it and
// resume the awaiting task on its loop with the Result, and Pending<T>, the awaitable both
// runBlocking and SerialExecutor answer.
//
//   Result<Bytes> r = co_await runBlocking(loop, pool, [path] { return readFile(path); });
//
// The function runs on a worker thread: it must not touch loop-thread state. It may answer
// T, Result<T> or void; an exception it throws becomes ErrorKind::Internal. It and what it
// captures are destroyed on the worker. Waits of minutes (a sign-in listener) do not belong
// here: they would hold a pool thread; complete an AsyncValue from their own thread instead.
#pragma once

#include "base/result.hpp"
#include "base/runtime/async_value.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/task.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace wrendle::runtime {

// A fixed set of worker threads taking jobs from one queue.
class WorkerPool {
public:
  // Starts `threadCount` threads (at least 1) named `name` (as seen by debuggers, 15 chars).
  explicit WorkerPool(std::size_t threadCount = 2, std::string name = "wrendle-pool");
  // Runs the jobs already queued, then joins the threads. Never call from a worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job (any thread); jobs run in parallel, in no promised order. Answers false, and
  // drops the job, once the pool is shutting down.
  bool submit(std::function<void()> job);
  std::size_t threadCount() const noexcept { return threads_.size(); }

private:
  void workerMain();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_; // guarded by mu_
  bool stopping_ = false;                  // guarded by mu_
  std::vector<std::thread> threads_;
};

// A result on its way from a worker: `co_await` it on the loop's thread, once. Cancelling its
// token resumes the awaiter with ErrorKind::Cancelled at once (the job's late result is
// dropped) and skips the job if it has not started.
template <typename T> class [[nodiscard]] Pending {
public:
  Pending(AsyncValue<T> value, CancellationToken token)
      : value_(std::move(value)), token_(std::move(token)) {}
  auto operator co_await() const { return value_.wait(token_); }
  // The underlying value, e.g. to check isComplete() in a test.
  const AsyncValue<T>& value() const noexcept { return value_; }

private:
  AsyncValue<T> value_;
  CancellationToken token_;
};

namespace detail {

template <typename R> struct ResultValue { using type = R; };
template <typename U> struct ResultValue<Result<U>> { using type = U; };
// The T of Result<T> that a blocking function's return type R stands for.
template <typename F>
using BlockingValue = typename ResultValue<std::decay_t<std::invoke_result_t<F&>>>::type;

// Calls fn and turns whatever it answers (or throws) into Result<T>.
template <typename F> Result<BlockingValue<F>> invokeToResult(F& fn) noexcept {
  using R = std::decay_t<std::invoke_result_t<F&>>;
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      return Result<void>();
    } else {
      return Result<BlockingValue<F>>(fn());
    }
  } catch (...) {
    return currentExceptionError();
  }
}

// The job a worker runs for one blocking call: skip if cancelled, run, deliver, then tell the
// loop the job is done (after the delivery, which was posted first).
template <typename F>
std::function<void()> blockingJob(EventLoop& loop, AsyncValue<BlockingValue<F>> value, F fn,
                                  CancellationToken token) {
  return [loop = &loop, value = std::move(value), fn = std::move(fn),
          token = std::move(token)]() mutable {
    if (token.isCancelled()) {
      value.complete(Error::cancelled());
    } else {
      value.complete(invokeToResult(fn));
    }
    loop->post([loop] { loop->endBlockingJob(); });
  };
}

} // namespace detail

// Runs fn on `pool` now and answers its result, awaited on `loop` (resumes on the loop's
// thread). A stopping pool answers ErrorKind::Cancelled.
template <typename F>
Pending<detail::BlockingValue<F>> runBlocking(EventLoop& loop, WorkerPool& pool, F fn,
                                              CancellationToken token = {}) {
  using T = detail::BlockingValue<F>;
  AsyncValue<T> value(loop);
  loop.beginBlockingJob();
  if (!pool.submit(detail::blockingJob(loop, value, std::move(fn), token))) {
    value.complete(Error::cancelled("the worker pool is stopping"));
    loop.endBlockingJob();
  }
  return Pending<T>(std::move(value), std::move(token));
}

} // namespace wrendle::runtime
