// Developers: read CONTRIBUTING.md at the repository root before writing code.
// EventLoop: the single-threaded loop that hosts the client core (and anything else that wants
// interleaved asynchronous steps without locks). Two implementations: a GLib-backed loop running
// on a thread of its own, and a manual loop for tests whose clocks advance only when told.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace wrendle::runtime {

using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Millis = std::chrono::milliseconds;

// Identifies one scheduled timer; 0 is never a valid id.
using TimerId = std::uint64_t;

class EventLoop {
public:
  virtual ~EventLoop() = default;

  // Queues fn to run on the loop's thread after everything already queued (FIFO).
  // Safe to call from any thread, including the loop's own.
  void post(std::function<void()> fn) { postImpl(std::move(fn)); }

  // Runs fn on the loop's thread once `delay` has passed on the monotonic clock. Timers with
  // equal deadlines fire in the order they were added. Call on the loop's thread.
  TimerId addTimer(Millis delay, std::function<void()> fn) {
    return addTimerImpl(delay, std::move(fn));
  }

  // Cancels a timer that has not fired; answers false when it already fired or was cancelled.
  bool cancelTimer(TimerId id) { return cancelTimerImpl(id); }

  // The monotonic clock timers run on, and the wall clock for timestamps.
  MonoTime now() const { return nowImpl(); }
  WallTime wallNow() const { return wallNowImpl(); }

  // True when called on the loop's own thread.
  bool onLoopThread() const { return onLoopThreadImpl(); }

  // Blocking jobs (runBlocking, SerialExecutor) started for this loop whose completion has not
  // run on the loop yet. Lets runSync tell "a worker will answer" from "stalled". Any thread.
  int blockingJobsInFlight() const noexcept { return blockingJobs_.load(); }
  // Called by the blocking helpers: begin when a job is queued, end on the loop once its result
  // has been delivered.
  void beginBlockingJob() noexcept { blockingJobs_.fetch_add(1); }
  void endBlockingJob() noexcept { blockingJobs_.fetch_sub(1); }

private:
  std::atomic<int> blockingJobs_{0};

  virtual void postImpl(std::function<void()> fn) = 0;
  virtual TimerId addTimerImpl(Millis delay, std::function<void()> fn) = 0;
  virtual bool cancelTimerImpl(TimerId id) = 0;
  virtual MonoTime nowImpl() const = 0;
  virtual WallTime wallNowImpl() const = 0;
  virtual bool onLoopThreadImpl() const = 0;
};

} // namespace wrendle::runtime
