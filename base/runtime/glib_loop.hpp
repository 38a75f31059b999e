// GlibLoop: the app's event loop. A GLib main context and GMainLoop running on a thread of its
// own (the client core's thread, never the GTK thread). Posted work and timers run there, one
// at a time; post() is safe from any thread (the GTK thread posts bridge messages this way).
// Timers fire in deadline order, equal deadlines in the order they were added.
//
// Ending it: the shell's quit path calls shutdown(flush). On the loop's thread, flush() is
// started as a task and the loop keeps running normally (timers, blocking jobs, posts) until
// it ends or `flushLimit` passes; then everything already posted runs, and the loop ends.
// Loop-thread objects (the core) should be destroyed inside the flush or in a post made
// before shutdown, so they die on their own thread. join() then waits for the thread.
//
// GLib stays private to base: this header includes none of it.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/task.hpp"

#include <functional>
#include <memory>
#include <string>

namespace wrendle::runtime {

class GlibLoop final : public EventLoop {
public:
  // Creates the main context and starts the loop's thread, named `threadName` (15 chars).
  explicit GlibLoop(std::string threadName = "wrendle-core");
  // Stops the loop (shutdown without flush) and joins its thread. Never on the loop's thread.
  ~GlibLoop() override;
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  // Asks the loop to end after `flush()` (called on the loop's thread; may be empty) has
  // finished or `flushLimit` has passed, whichever is first; work posted before the end still
  // runs. Any thread; only the first call counts.
  void shutdown(std::function<Task<void>()> flush, Millis flushLimit = Millis(10000));
  // shutdown() without a flush: queued work runs, then the loop ends.
  void stop() { shutdown(nullptr); }
  // Waits until the loop's thread has ended. Any thread but the loop's.
  void join();
  // True until the loop has ended.
  bool running() const noexcept;

  // The GMainContext* the loop runs (opaque here), for attaching GSources of the platform
  // code, e.g. I/O watches. Attach only while running().
  void* mainContext() const noexcept;

private:
  struct Impl;

  void postImpl(std::function<void()> fn) override;
  TimerId addTimerImpl(Millis delay, std::function<void()> fn) override;
  bool cancelTimerImpl(TimerId id) override;
  MonoTime nowImpl() const override;
  WallTime wallNowImpl() const override;
  bool onLoopThreadImpl() const override;

  std::unique_ptr<Impl> impl_;
};

} // namespace wrendle::runtime
