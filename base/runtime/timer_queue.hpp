// TimerQueue: the timers of one loop, ordered by (deadline, id) so equal deadlines fire in the
// order they were added. Loop-thread only; shared by ManualLoop and GlibLoop.
#pragma once

#include "base/runtime/event_loop.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace wrendle::runtime::detail {

class TimerQueue {
public:
  // Adds a timer; ids grow, so they also record insertion order.
  TimerId add(MonoTime deadline, std::function<void()> fn);
  // Removes a pending timer; false when it already fired or was cancelled.
  bool cancel(TimerId id);
  // The earliest pending deadline, if any.
  std::optional<MonoTime> nextDeadline() const;
  // Removes and returns the earliest timer due at `now` (deadline <= now), if any.
  std::optional<std::function<void()>> popDue(MonoTime now);
  std::size_t size() const noexcept { return byDeadline_.size(); }
  // Drops every pending timer (their callbacks are destroyed, not run).
  void clear();

private:
  std::map<std::pair<MonoTime, TimerId>, std::function<void()>> byDeadline_;
  std::unordered_map<TimerId, MonoTime> deadlines_;
  TimerId nextId_ = 1;
};

} // namespace wrendle::runtime::detail
