#include "base/runtime/glib_loop.hpp"

#include "base/log.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/timer_queue.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <deque>
#include <glib.h>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace wrendle::runtime {

namespace {
// Callbacks the final drain runs at most, so work that keeps re-posting itself cannot hold
// the quit path forever.
constexpr int kMaxDrainCallbacks = 100000;

// GLib's monotonic time (microseconds of CLOCK_MONOTONIC) for a steady_clock time point, which
// reads the same clock; rounded up so a timer never fires before its deadline.
gint64 toGlibTime(MonoTime t) {
  return std::chrono::ceil<std::chrono::microseconds>(t.time_since_epoch()).count();
}

void runGuarded(std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    log::error("runtime", "a loop callback threw: " + detail::currentExceptionError().message);
  }
}
} // namespace

struct GlibLoop::Impl {
  struct LoopSource {
    GSource base;
    Impl* impl;
  };

  explicit Impl(GlibLoop* owner) : self(owner) {
    context = g_main_context_new();
    mainLoop = g_main_loop_new(context, FALSE);

    static GSourceFuncs postFuncs = {&preparePosts, &checkPosts, &dispatchPosts,
                                     nullptr,       nullptr,     nullptr};
    postSource = g_source_new(&postFuncs, sizeof(LoopSource));
    reinterpret_cast<LoopSource*>(postSource)->impl = this;
    g_source_set_name(postSource, "wrendle-posts");
    g_source_attach(postSource, context);

    static GSourceFuncs timerFuncs = {nullptr, nullptr, &dispatchTimer, nullptr, nullptr, nullptr};
    timerSource = g_source_new(&timerFuncs, sizeof(LoopSource));
    reinterpret_cast<LoopSource*>(timerSource)->impl = this;
    g_source_set_name(timerSource, "wrendle-timers");
    g_source_attach(timerSource, context);
  }

  ~Impl() {
    g_source_destroy(postSource);
    g_source_unref(postSource);
    g_source_destroy(timerSource);
    g_source_unref(timerSource);
    g_main_loop_unref(mainLoop);
    g_main_context_unref(context);
  }

  bool hasQueued() {
    std::lock_guard lock(mu);
    return !queue.empty();
  }

  static gboolean preparePosts(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<LoopSource*>(source)->impl->hasQueued();
  }
  static gboolean checkPosts(GSource* source) {
    return reinterpret_cast<LoopSource*>(source)->impl->hasQueued();
  }
  static gboolean dispatchPosts(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<LoopSource*>(source)->impl->runQueued();
    return G_SOURCE_CONTINUE;
  }
  static gboolean dispatchTimer(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<LoopSource*>(source)->impl->fireOneTimer();
    return G_SOURCE_CONTINUE;
  }

  // Runs what was queued when it started; work posted meanwhile waits for the next round.
  // Answers how many callbacks ran.
  int runQueued() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mu);
      batch.swap(queue);
    }
    int ran = 0;
    while (!batch.empty()) {
      auto fn = std::move(batch.front());
      batch.pop_front();
      runGuarded(fn);
      ++ran;
    }
    return ran;
  }

  // One timer per dispatch, the earliest due: posts and other sources run between timers.
  void fireOneTimer() {
    auto due = timers.popDue(std::chrono::steady_clock::now());
    rearm();
    if (due) {
      runGuarded(*due);
    }
  }

  void rearm() {
    auto next = timers.nextDeadline();
    g_source_set_ready_time(timerSource, next ? toGlibTime(*next) : -1);
  }

  void quitAfterQueued() {
    if (quitting) {
      return;
    }
    quitting = true;
    if (flushTimer != 0) {
      self->cancelTimer(flushTimer);
    }
    self->post([this] { drainAndQuit(); });
  }

  void drainAndQuit() {
    int ran = 0;
    while (hasQueued() && ran < kMaxDrainCallbacks) {
      ran += runQueued();
    }
    if (hasQueued()) {
      log::warn("runtime", "the loop ended with work still being posted");
    }
    g_main_loop_quit(mainLoop);
  }

  static Task<void> runFlush(Impl* impl, std::function<Task<void>()> flush) {
    Task<void> work;
    try {
      work = flush();
    } catch (...) {
      log::error("runtime", "the flush threw: " + detail::currentExceptionError().message);
    }
    Result<void> r = co_await std::move(work);
    if (!r.ok()) {
      log::warn("runtime", std::string("the flush ended with ") + errorKindName(r.error().kind) +
                               " error: " + r.error().message);
    }
    impl->quitAfterQueued();
  }

  void threadMain(const std::string& name) {
    threadId.store(std::this_thread::get_id());
    pthread_setname_np(pthread_self(), name.c_str());
    g_main_context_push_thread_default(context);
    g_main_loop_run(mainLoop);
    // Ended: what is left dies here, on the loop's thread.
    scope.reset();
    timers.clear();
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mu);
      ended = true;
      dropped.swap(queue);
    }
    dropped.clear();
    g_main_context_pop_thread_default(context);
    running.store(false);
  }

  GlibLoop* self;
  GMainContext* context = nullptr;
  GMainLoop* mainLoop = nullptr;
  GSource* postSource = nullptr;
  GSource* timerSource = nullptr;
  std::thread thread;
  std::atomic<std::thread::id> threadId{};
  std::atomic<bool> running{true};
  std::atomic<bool> shutdownRequested{false};

  std::mutex mu;
  std::deque<std::function<void()>> queue; // guarded by mu
  bool ended = false;                      // guarded by mu: later posts are dropped

  // Loop thread only.
  detail::TimerQueue timers;
  std::unique_ptr<TaskScope> scope = std::make_unique<TaskScope>("loop-shutdown");
  TimerId flushTimer = 0;
  bool quitting = false;
};

GlibLoop::GlibLoop(std::string threadName) : impl_(std::make_unique<Impl>(this)) {
  threadName.resize(std::min<std::size_t>(threadName.size(), 15));
  impl_->thread = std::thread([impl = impl_.get(), threadName] { impl->threadMain(threadName); });
}

GlibLoop::~GlibLoop() {
  assert(!onLoopThread() && "a GlibLoop cannot be destroyed on its own thread");
  stop();
  join();
}

void GlibLoop::shutdown(std::function<Task<void>()> flush, Millis flushLimit) {
  if (impl_->shutdownRequested.exchange(true)) {
    return;
  }
  Impl* impl = impl_.get();
  post([impl, flush = std::move(flush), flushLimit]() mutable {
    if (!flush) {
      impl->quitAfterQueued();
      return;
    }
    impl->flushTimer = impl->self->addTimer(flushLimit, [impl] {
      impl->flushTimer = 0;
      log::warn("runtime", "the flush did not finish in time; ending the loop");
      impl->quitAfterQueued();
    });
    impl->scope->spawn(Impl::runFlush(impl, std::move(flush)));
  });
}

void GlibLoop::join() {
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
}

bool GlibLoop::running() const noexcept {
  return impl_->running.load();
}

void* GlibLoop::mainContext() const noexcept {
  return impl_->context;
}

void GlibLoop::postImpl(std::function<void()> fn) {
  {
    std::unique_lock lock(impl_->mu);
    if (impl_->ended) {
      lock.unlock();
      return; // fn is destroyed here, on the caller's thread
    }
    impl_->queue.push_back(std::move(fn));
  }
  g_main_context_wakeup(impl_->context);
}

TimerId GlibLoop::addTimerImpl(Millis delay, std::function<void()> fn) {
  assert(onLoopThread());
  delay = std::max(delay, Millis(0));
  TimerId id = impl_->timers.add(now() + delay, std::move(fn));
  impl_->rearm();
  return id;
}

bool GlibLoop::cancelTimerImpl(TimerId id) {
  assert(onLoopThread());
  bool cancelled = impl_->timers.cancel(id);
  if (cancelled) {
    impl_->rearm();
  }
  return cancelled;
}

MonoTime GlibLoop::nowImpl() const {
  return std::chrono::steady_clock::now();
}

WallTime GlibLoop::wallNowImpl() const {
  return std::chrono::system_clock::now();
}

bool GlibLoop::onLoopThreadImpl() const {
  return std::this_thread::get_id() == impl_->threadId.load();
}

} // namespace wrendle::runtime
