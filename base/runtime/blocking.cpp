#include "base/runtime/blocking.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <pthread.h>

namespace wrendle::runtime {

WorkerPool::WorkerPool(std::size_t threadCount, std::string name) {
  if (threadCount == 0) {
    threadCount = 1;
  }
  name.resize(std::min<std::size_t>(name.size(), 15)); // the kernel's limit for thread names
  threads_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) {
    threads_.emplace_back([this] { workerMain(); });
    pthread_setname_np(threads_.back().native_handle(), name.c_str());
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) {
    t.join();
  }
}

bool WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) {
      return false;
    }
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::workerMain() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) {
        return; // stopping and drained
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      log::error("runtime", "a worker job threw: " + detail::currentExceptionError().message);
    }
  }
}

} // namespace wrendle::runtime
