// A minimal manual EventLoop for the protocol's tests: posted work and timers run only when the
// test says so, on a clock that moves only when told.
#pragma once

#include "base/runtime/event_loop.hpp"

#include <map>
#include <utility>
#include <vector>

namespace wrendle::client::ui::testing {

class TestLoop final : public runtime::EventLoop {
public:
  // Runs posted work until none is left.
  void drain() {
    while (!posted_.empty()) {
      auto batch = std::move(posted_);
      posted_.clear();
      for (auto& fn : batch) {
        fn();
      }
    }
  }
  // Moves the clock forward, firing due timers in deadline order, then drains.
  void advance(runtime::Millis by) {
    const auto until = now_ + by;
    while (!timers_.empty() && timers_.begin()->first.first <= until) {
      auto it = timers_.begin();
      now_ = it->first.first;
      auto fn = std::move(it->second);
      timers_.erase(it);
      fn();
      drain();
    }
    now_ = until;
    drain();
  }
  std::size_t pendingTimers() const { return timers_.size(); }

private:
  void postImpl(std::function<void()> fn) override { posted_.push_back(std::move(fn)); }
  runtime::TimerId addTimerImpl(runtime::Millis delay, std::function<void()> fn) override {
    const auto id = nextId_++;
    timers_.emplace(std::make_pair(now_ + delay, id), std::move(fn));
    return id;
  }
  bool cancelTimerImpl(runtime::TimerId id) override {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->first.second == id) {
        timers_.erase(it);
        return true;
      }
    }
    return false;
  }
  runtime::MonoTime nowImpl() const override { return now_; }
  runtime::WallTime wallNowImpl() const override { return {}; }
  bool onLoopThreadImpl() const override { return true; }

  runtime::MonoTime now_{};
  runtime::TimerId nextId_ = 1;
  std::vector<std::function<void()>> posted_;
  std::map<std::pair<runtime::MonoTime, runtime::TimerId>, std::function<void()>> timers_;
};

} // namespace wrendle::client::ui::testing
