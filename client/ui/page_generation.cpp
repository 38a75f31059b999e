#include "client/ui/page_generation.hpp"

namespace wrendle::client::ui {

PageGeneration::PageGeneration(std::uint64_t number, runtime::EventLoop& loop,
                               std::function<void(std::string)> deliver)
    : number_(number), loop_(loop), stream_(number, std::move(deliver)) {}

PageGeneration::~PageGeneration() {
  alive_.reset();
  // Hooks may add hooks or timers; take them one at a time, newest first.
  while (!teardown_.empty()) {
    auto fn = std::move(teardown_.back());
    teardown_.pop_back();
    fn();
  }
  // Tasks go before the state they may use; a task that was mid-way never resumes.
  tasks_.reset();
  for (auto id : timers_) {
    loop_.cancelTimer(id);
  }
  timers_.clear();
  attachment_.reset();
}

runtime::TimerId PageGeneration::addTimer(runtime::Millis delay, std::function<void()> fn) {
  // The id is known only after addTimer returns; the box lets the callback forget it.
  auto id = std::make_shared<runtime::TimerId>(0);
  *id = loop_.addTimer(delay, [this, alive = lifetime(), id, fn = std::move(fn)] {
    if (alive.expired()) {
      return;
    }
    timers_.erase(*id);
    fn();
  });
  if (!alive_) {
    loop_.cancelTimer(*id); // added by a teardown hook: never runs
    return *id;
  }
  timers_.insert(*id);
  return *id;
}

bool PageGeneration::cancelTimer(runtime::TimerId id) {
  if (timers_.erase(id) == 0) {
    return false;
  }
  return loop_.cancelTimer(id);
}

void PageGeneration::post(std::function<void()> fn) {
  loop_.post([alive = lifetime(), fn = std::move(fn)] {
    if (!alive.expired()) {
      fn();
    }
  });
}

void PageGeneration::onTeardown(std::function<void()> fn) {
  teardown_.push_back(std::move(fn));
}

} // namespace wrendle::client::ui
