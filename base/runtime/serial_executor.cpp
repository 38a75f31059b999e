#include "base/runtime/serial_executor.hpp"

#include "base/log.hpp"

namespace wrendle::runtime {

SerialExecutor::SerialExecutor(EventLoop& loop, WorkerPool& pool, std::string name)
    : loop_(&loop), pool_(&pool), name_(std::move(name)), lane_(std::make_shared<Lane>()) {}

SerialExecutor::~SerialExecutor() {
  std::unique_lock lock(lane_->mu);
  lane_->idle.wait(lock, [this] { return !lane_->scheduled; });
}

void SerialExecutor::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(lane_->mu);
    lane_->jobs.push_back(std::move(job));
    if (lane_->scheduled) {
      return;
    }
    lane_->scheduled = true;
  }
  auto lane = lane_;
  WorkerPool* pool = pool_;
  if (!pool->submit([lane, pool] { runNext(lane, pool); })) {
    runNext(lane, pool); // the pool is stopping: run here rather than never
  }
}

// Runs one operation, then hands the lane back to the pool so one busy lane cannot hold a
// worker for as long as it has work.
void SerialExecutor::runNext(const std::shared_ptr<Lane>& lane, WorkerPool* pool) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(lane->mu);
      if (lane->jobs.empty()) {
        lane->scheduled = false;
        lane->idle.notify_all();
        return;
      }
      job = std::move(lane->jobs.front());
      lane->jobs.pop_front();
    }
    try {
      job();
    } catch (...) {
      log::error("runtime", "a serial job threw: " + detail::currentExceptionError().message);
    }
    job = nullptr;
    {
      std::lock_guard lock(lane->mu);
      if (lane->jobs.empty()) {
        lane->scheduled = false;
        lane->idle.notify_all();
        return;
      }
    }
    if (pool->submit([lane, pool] { runNext(lane, pool); })) {
      return;
    }
    // The pool is stopping: keep draining on this thread.
  }
}

} // namespace wrendle::runtime
