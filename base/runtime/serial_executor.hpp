// SerialExecutor: the one lane of an ordered resource (credential store, device database).
// Operations run one at a time, on a pool worker, in the order run() was called: never
// reordered, never in parallel. run() queues at once (it is not lazy like a Task), so the
// order is the order of the calls, whoever awaits first.
//
//   SerialExecutor db(loop, pool, "device-db");
//   Result<void> w = co_await db.run([rec] { return store.put(rec); });  // writes: no token
//
// Each operation resumes its awaiter on the loop, like runBlocking (blocking.hpp). A token
// suits reads only: a cancelled operation is skipped when its turn comes.
#pragma once

#include "base/runtime/blocking.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace wrendle::runtime {

class SerialExecutor {
public:
  // Results resume on `loop`; operations run on `pool`. Both must outlive the executor.
  SerialExecutor(EventLoop& loop, WorkerPool& pool, std::string name);
  // Waits until the operations already queued have run. Never call from a pool worker.
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Queues fn after every operation queued before it and answers its result (see blocking.hpp
  // for what fn may answer). Any thread.
  template <typename F> Pending<detail::BlockingValue<F>> run(F fn, CancellationToken token = {}) {
    using T = detail::BlockingValue<F>;
    AsyncValue<T> value(*loop_);
    loop_->beginBlockingJob();
    enqueue(detail::blockingJob(*loop_, value, std::move(fn), token));
    return Pending<T>(std::move(value), std::move(token));
  }

  const std::string& name() const noexcept { return name_; }

private:
  // The queue, shared with the drain job in flight on the pool.
  struct Lane {
    std::mutex mu;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs; // guarded by mu
    bool scheduled = false;                 // guarded by mu: a drain job is queued or running
  };
  void enqueue(std::function<void()> job);
  static void runNext(const std::shared_ptr<Lane>& lane, WorkerPool* pool);

  EventLoop* loop_;
  WorkerPool* pool_;
  std::string name_;
  std::shared_ptr<Lane> lane_;
};

} // namespace wrendle::runtime
