#include "base/runtime/timer_queue.hpp"

namespace wrendle::runtime::detail {

TimerId TimerQueue::add(MonoTime deadline, std::function<void()> fn) {
  TimerId id = nextId_++;
  byDeadline_.emplace(std::make_pair(deadline, id), std::move(fn));
  deadlines_.emplace(id, deadline);
  return id;
}

bool TimerQueue::cancel(TimerId id) {
  auto it = deadlines_.find(id);
  if (it == deadlines_.end()) {
    return false;
  }
  // Move the callback out before erasing: its destructor may touch this queue.
  auto node = byDeadline_.extract(std::make_pair(it->second, id));
  deadlines_.erase(it);
  return true;
}

std::optional<MonoTime> TimerQueue::nextDeadline() const {
  if (byDeadline_.empty()) {
    return std::nullopt;
  }
  return byDeadline_.begin()->first.first;
}

std::optional<std::function<void()>> TimerQueue::popDue(MonoTime now) {
  if (byDeadline_.empty() || byDeadline_.begin()->first.first > now) {
    return std::nullopt;
  }
  auto node = byDeadline_.extract(byDeadline_.begin());
  deadlines_.erase(node.key().second);
  return std::move(node.mapped());
}

void TimerQueue::clear() {
  auto timers = std::move(byDeadline_);
  byDeadline_.clear();
  deadlines_.clear();
}

} // namespace wrendle::runtime::detail
