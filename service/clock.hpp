// The service's notion of "now": wall-clock milliseconds since the epoch, behind an interface so
// that token expiry, rate limits and trash retention can be tested on a clock the test moves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace wrendle::service {

class Clock {
public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01T00:00:00Z.
  virtual int64_t nowMs() const = 0;
};

class SystemClock final : public Clock {
public:
  int64_t nowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

// A clock that only moves when told to; safe to read from the server's threads.
class ManualClock final : public Clock {
public:
  explicit ManualClock(int64_t startMs) : now_(startMs) {}
  int64_t nowMs() const override { return now_.load(); }
  void advanceMs(int64_t deltaMs) { now_ += deltaMs; }
  void setMs(int64_t ms) { now_ = ms; }

private:
  std::atomic<int64_t> now_;
};

} // namespace wrendle::service
