// ManualLoop: the event loop of tests. Nothing happens until the test drives it: posted work
// runs in runUntilIdle(), and time moves only in advance(), which moves the monotonic and the
// wall clock together and fires due timers in deadline order. Every flow with time (autosave,
// refresh, replay) is deterministic on it.
//
// The loop's thread is the thread that constructed it. post() is safe from any thread; the
// rest belongs on the loop's thread. An exception thrown by a callback propagates out of the
// driving call (runUntilIdle/advance), so a test sees it.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/task.hpp"
#include "base/runtime/timer_queue.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace wrendle::runtime {

class ManualLoop final : public EventLoop {
public:
  // 2026-01-01T00:00:00Z: where the wall clock of a new ManualLoop starts.
  static WallTime defaultWallStart();

  explicit ManualLoop(WallTime wallStart = defaultWallStart());
  ~ManualLoop() override;
  ManualLoop(const ManualLoop&) = delete;
  ManualLoop& operator=(const ManualLoop&) = delete;

  // Runs posted work and timers already due (FIFO) until none is left; the clocks do not move.
  // Answers how many callbacks ran.
  std::size_t runUntilIdle();

  // Moves both clocks forward by `delta`, stopping at each timer deadline on the way to fire
  // that timer (equal deadlines in insertion order) and run the work it posts.
  void advance(Millis delta);

  // Moves both clocks to the next timer's deadline, fires it and runs until idle. False when
  // no timer is pending.
  bool advanceToNextTimer();

  // Sets the wall clock alone (the user changed the system clock); the monotonic clock stays.
  void setWallTime(WallTime t);

  std::size_t pendingTimers() const noexcept { return timers_.size(); }
  std::size_t queuedPosts() const;
  std::optional<MonoTime> nextDeadline() const { return timers_.nextDeadline(); }

  // Blocks the loop's thread until something is posted or `limit` passes in real time; for
  // waiting on other threads (workers, listeners). Answers whether work is queued.
  bool waitForPost(std::chrono::milliseconds limit);

private:
  void postImpl(std::function<void()> fn) override;
  TimerId addTimerImpl(Millis delay, std::function<void()> fn) override;
  bool cancelTimerImpl(TimerId id) override;
  MonoTime nowImpl() const override { return mono_; }
  WallTime wallNowImpl() const override { return wall_; }
  bool onLoopThreadImpl() const override { return std::this_thread::get_id() == thread_; }

  bool runOne(); // one posted callback, else one due timer; false when neither

  std::thread::id thread_;
  MonoTime mono_;
  WallTime wall_;
  detail::TimerQueue timers_;
  mutable std::mutex mu_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_; // guarded by mu_
};

// Runs `task` to completion on `loop` and answers its result. Drives the loop: runs queued
// work; when nothing is queued waits for blocking jobs in flight (real time), else advances
// the fake clock to the next timer. A task that can make no progress (nothing queued, no job
// in flight, no timer, and nothing posted within `stallLimit`) is destroyed and answers an
// ErrorKind::Internal error saying it stalled. For tests.
template <typename T>
Result<T> runSync(ManualLoop& loop, Task<T> task,
                  std::chrono::milliseconds stallLimit = std::chrono::milliseconds(5000)) {
  std::optional<Result<T>> out;
  detail::RootTask root =
      detail::runRoot(std::move(task), [&out](Result<T> r) { out.emplace(std::move(r)); });
  root.start();
  while (!out) {
    if (loop.runUntilIdle() > 0 || out) {
      continue;
    }
    if (loop.blockingJobsInFlight() > 0) {
      loop.waitForPost(std::chrono::milliseconds(30000));
      continue;
    }
    if (loop.advanceToNextTimer()) {
      continue;
    }
    if (!loop.waitForPost(stallLimit)) {
      return Error::internal("runSync: the task stalled (nothing queued, no timer, no job)");
    }
  }
  return std::move(*out);
}

} // namespace wrendle::runtime
