#include "base/runtime/manual_loop.hpp"

namespace wrendle::runtime {

namespace {
// Where the monotonic clock of a ManualLoop starts: not zero, so no code can mistake "0" for
// "never".
constexpr std::chrono::seconds kMonoStart{1000};
} // namespace

WallTime ManualLoop::defaultWallStart() {
  // 2026-01-01T00:00:00Z
  return WallTime(std::chrono::seconds(1767225600));
}

ManualLoop::ManualLoop(WallTime wallStart)
    : thread_(std::this_thread::get_id()), mono_(kMonoStart), wall_(wallStart) {}

ManualLoop::~ManualLoop() {
  // Drop what never ran; its captures are destroyed here, on the loop's thread.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(queue_);
  }
  dropped.clear();
  timers_.clear();
}

void ManualLoop::postImpl(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  posted_.notify_all();
}

TimerId ManualLoop::addTimerImpl(Millis delay, std::function<void()> fn) {
  if (delay < Millis(0)) {
    delay = Millis(0);
  }
  return timers_.add(mono_ + delay, std::move(fn));
}

bool ManualLoop::cancelTimerImpl(TimerId id) {
  return timers_.cancel(id);
}

std::size_t ManualLoop::queuedPosts() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

bool ManualLoop::runOne() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    if (!queue_.empty()) {
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
  }
  if (!fn) {
    auto due = timers_.popDue(mono_);
    if (!due) {
      return false;
    }
    fn = std::move(*due);
  }
  fn();
  return true;
}

std::size_t ManualLoop::runUntilIdle() {
  std::size_t ran = 0;
  while (runOne()) {
    ++ran;
  }
  return ran;
}

bool ManualLoop::advanceToNextTimer() {
  runUntilIdle();
  auto next = timers_.nextDeadline();
  if (!next) {
    return false;
  }
  if (*next > mono_) {
    wall_ += std::chrono::duration_cast<WallTime::duration>(*next - mono_);
    mono_ = *next;
  }
  runUntilIdle();
  return true;
}

void ManualLoop::advance(Millis delta) {
  const MonoTime target = mono_ + delta;
  runUntilIdle();
  for (auto next = timers_.nextDeadline(); next && *next <= target; next = timers_.nextDeadline()) {
    advanceToNextTimer();
  }
  wall_ += std::chrono::duration_cast<WallTime::duration>(target - mono_);
  mono_ = target;
  runUntilIdle();
}

void ManualLoop::setWallTime(WallTime t) {
  wall_ = t;
}

bool ManualLoop::waitForPost(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return posted_.wait_for(lock, limit, [this] { return !queue_.empty(); });
}

} // namespace wrendle::runtime
