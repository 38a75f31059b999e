// One conformance suite for both event loops: ManualLoop on its fake clock, GlibLoop on its
// own thread with real (short) timers. Each case is a task run on the loop; the test body
// checks what it answers. GlibLoop waits use generous bounds and never assert tight timing.
#include "base/log.hpp"
#include "base/runtime/async_value.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/glib_loop.hpp"
#include "base/runtime/manual_loop.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/serial_executor.hpp"
#include "base/runtime/single_flight.hpp"
#include "base/runtime/sleep.hpp"
#include "base/runtime/task.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wrendle::runtime {
namespace {

using Strings = std::vector<std::string>;

class ManualHarness {
public:
  static constexpr bool kFakeClock = true;
  EventLoop& loop() { return loop_; }
  ManualLoop& manual() { return loop_; }
  template <typename T> Result<T> run(Task<T> task) { return runSync(loop_, std::move(task)); }

private:
  ManualLoop loop_;
};

class GlibHarness {
public:
  static constexpr bool kFakeClock = false;
  GlibHarness() {
    onLoop([this] { scope_ = std::make_unique<TaskScope>("test"); });
  }
  ~GlibHarness() {
    onLoop([this] { scope_.reset(); });
  }
  EventLoop& loop() { return loop_; }

  // Runs fn on the loop's thread and waits for it.
  void onLoop(std::function<void()> fn) {
    std::promise<void> done;
    auto finished = done.get_future();
    loop_.post([&] {
      fn();
      done.set_value();
    });
    finished.wait();
  }

  // Starts the task on the loop's thread and waits (30 s at most) for its result.
  template <typename T> Result<T> run(Task<T> task) {
    auto state = std::make_shared<RunState<T>>();
    auto holder = std::make_shared<Task<T>>(std::move(task));
    loop_.post([this, state, holder] { scope_->spawn(deliver<T>(std::move(*holder), state)); });
    std::unique_lock lock(state->mu);
    if (!state->cv.wait_for(lock, std::chrono::seconds(30),
                            [&] { return state->out.has_value(); })) {
      lock.unlock();
      onLoop([this] { scope_ = std::make_unique<TaskScope>("test"); }); // ends the stuck task
      return Error::timeout("the task did not finish within 30 s");
    }
    return std::move(*state->out);
  }

private:
  template <typename T> struct RunState {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<T>> out;
  };
  template <typename T>
  static Task<void> deliver(Task<T> task, std::shared_ptr<RunState<T>> state) {
    Result<T> r = co_await std::move(task);
    {
      std::lock_guard lock(state->mu);
      state->out.emplace(std::move(r));
    }
    state->cv.notify_all();
  }

  GlibLoop loop_;
  std::unique_ptr<TaskScope> scope_; // loop thread only
};

template <typename H> class LoopConformance : public ::testing::Test {
protected:
  H h;
  WorkerPool pool{4, "test-pool"}; // declared after the loop: joined before the loop ends
};

struct HarnessNames {
  template <typename H> static std::string GetName(int) {
    return H::kFakeClock ? "ManualLoop" : "GlibLoop";
  }
};
using Harnesses = ::testing::Types<ManualHarness, GlibHarness>;
TYPED_TEST_SUITE(LoopConformance, Harnesses, HarnessNames);

// --- posts -------------------------------------------------------------------------------

Task<std::vector<int>> postInOrder(EventLoop& loop, int count) {
  auto order = std::make_shared<std::vector<int>>();
  for (int i = 0; i < count; ++i) {
    loop.post([order, i] { order->push_back(i); });
  }
  co_await yieldTo(loop); // posted after them, so it resumes once they all ran
  co_return *order;
}

TYPED_TEST(LoopConformance, PostsRunInFifoOrder) {
  auto order = this->h.run(postInOrder(this->h.loop(), 200));
  ASSERT_TRUE(order.ok()) << order.error().message;
  ASSERT_EQ(order->size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ((*order)[i], i);
  }
}

struct ForeignPost {
  bool onLoopThread = false;
  bool inOrder = false;
};

Task<ForeignPost> postFromAnotherThread(EventLoop& loop) {
  AsyncValue<ForeignPost> seen(loop);
  auto order = std::make_shared<std::vector<int>>(); // touched on the loop's thread only
  std::thread poster([&loop, seen, order] {
    for (int i = 0; i < 50; ++i) {
      loop.post([order, i] { order->push_back(i); });
    }
    loop.post([&loop, seen, order] {
      bool inOrder = order->size() == 50;
      for (int i = 0; inOrder && i < 50; ++i) {
        inOrder = (*order)[i] == i;
      }
      seen.complete(ForeignPost{loop.onLoopThread(), inOrder});
    });
  });
  Result<ForeignPost> r = co_await seen;
  poster.join();
  co_return r;
}

TYPED_TEST(LoopConformance, PostFromAnotherThreadReachesTheLoopThread) {
  auto r = this->h.run(postFromAnotherThread(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r->onLoopThread);
  EXPECT_TRUE(r->inOrder);
  EXPECT_FALSE(this->h.loop().onLoopThread() && !TypeParam::kFakeClock);
}

// --- timers ------------------------------------------------------------------------------

Task<Strings> timersInDeadlineOrder(EventLoop& loop) {
  auto order = std::make_shared<Strings>();
  for (int i = 0; i < 5; ++i) {
    loop.addTimer(Millis(4), [order, i] { order->push_back("equal" + std::to_string(i)); });
  }
  loop.addTimer(Millis(2), [order] { order->push_back("early"); });
  loop.addTimer(Millis(6), [order] { order->push_back("late"); });
  (void)co_await sleepFor(loop, Millis(30));
  co_return *order;
}

TYPED_TEST(LoopConformance, TimersFireInDeadlineOrderAndEqualDeadlinesInInsertionOrder) {
  auto order = this->h.run(timersInDeadlineOrder(this->h.loop()));
  ASSERT_TRUE(order.ok()) << order.error().message;
  EXPECT_EQ(*order, (Strings{"early", "equal0", "equal1", "equal2", "equal3", "equal4", "late"}));
}

struct CancelOutcome {
  bool firstCancel = false;
  bool secondCancel = true;
  bool fired = true;
  bool cancelAfterFire = true;
  bool firedLater = false;
  bool cancelUnknown = true;
};

Task<CancelOutcome> cancelTimers(EventLoop& loop) {
  CancelOutcome out;
  auto fired = std::make_shared<bool>(false);
  TimerId id = loop.addTimer(Millis(3), [fired] { *fired = true; });
  out.firstCancel = loop.cancelTimer(id);
  out.secondCancel = loop.cancelTimer(id);
  auto firedLater = std::make_shared<bool>(false);
  TimerId later = loop.addTimer(Millis(1), [firedLater] { *firedLater = true; });
  (void)co_await sleepFor(loop, Millis(15));
  out.fired = *fired;
  out.firedLater = *firedLater;
  out.cancelAfterFire = loop.cancelTimer(later);
  out.cancelUnknown = loop.cancelTimer(0);
  co_return out;
}

TYPED_TEST(LoopConformance, CancelBeforeFireStopsItAndCancelAfterFireAnswersFalse) {
  auto r = this->h.run(cancelTimers(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r->firstCancel);
  EXPECT_FALSE(r->secondCancel);
  EXPECT_FALSE(r->fired);
  EXPECT_TRUE(r->firedLater);
  EXPECT_FALSE(r->cancelAfterFire);
  EXPECT_FALSE(r->cancelUnknown);
}

Task<Strings> timersFromATimer(EventLoop& loop) {
  auto order = std::make_shared<Strings>();
  loop.addTimer(Millis(2), [&loop, order] {
    order->push_back("outer");
    loop.addTimer(Millis(3), [order] { order->push_back("inner"); });
    loop.addTimer(Millis(0), [order] { order->push_back("inner-now"); });
    loop.post([order] { order->push_back("posted"); });
  });
  (void)co_await sleepFor(loop, Millis(30));
  co_return *order;
}

TYPED_TEST(LoopConformance, TimersAddedFromATimerFire) {
  auto order = this->h.run(timersFromATimer(this->h.loop()));
  ASSERT_TRUE(order.ok()) << order.error().message;
  ASSERT_EQ(order->size(), 4u);
  EXPECT_EQ((*order)[0], "outer");
  EXPECT_EQ((*order)[3], "inner");
  // The zero-delay timer and the post both run before the later timer, in either order.
  EXPECT_TRUE(((*order)[1] == "posted" && (*order)[2] == "inner-now") ||
              ((*order)[1] == "inner-now" && (*order)[2] == "posted"));
}

// --- tasks -------------------------------------------------------------------------------

Task<int> immediate(int v) {
  co_return v;
}

Task<long> longChain(int iterations) {
  long sum = 0;
  for (int i = 0; i < iterations; ++i) {
    Result<int> r = co_await immediate(i);
    sum += *r;
  }
  co_return sum;
}

TYPED_TEST(LoopConformance, LongChainsOfSynchronousTasksKeepTheStackFlat) {
  constexpr int kIterations = 100000;
  auto sum = this->h.run(longChain(kIterations));
  ASSERT_TRUE(sum.ok()) << sum.error().message;
  EXPECT_EQ(*sum, long(kIterations) * (kIterations - 1) / 2);
}

Task<int> nestedWithSuspensions(EventLoop& loop, int depth) {
  if (depth == 0) {
    co_await yieldTo(loop);
    co_return 1;
  }
  Result<int> below = co_await nestedWithSuspensions(loop, depth - 1);
  co_return *below + 1;
}

TYPED_TEST(LoopConformance, NestedTasksResumeThroughEveryLevel) {
  auto r = this->h.run(nestedWithSuspensions(this->h.loop(), 500));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, 501);
}

Task<int> throwsInside(EventLoop& loop) {
  co_await yieldTo(loop);
  throw std::runtime_error("the disk is gone");
}

Task<std::string> catchesNothing(EventLoop& loop) {
  Result<int> r = co_await throwsInside(loop);
  if (r.ok()) {
    co_return std::string("no error");
  }
  co_return std::string(errorKindName(r.error().kind)) + ": " + r.error().message;
}

TYPED_TEST(LoopConformance, ExceptionsBecomeInternalErrors) {
  auto r = this->h.run(catchesNothing(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, "internal: exception: the disk is gone");
}

// --- cancellation ------------------------------------------------------------------------

struct SleepOutcome {
  ErrorKind kind = ErrorKind::Internal;
  long elapsedMs = -1;
  ErrorKind alreadyCancelledKind = ErrorKind::Internal;
  bool childCancelledWithParent = false;
};

Task<SleepOutcome> cancelledSleep(EventLoop& loop) {
  SleepOutcome out;
  CancellationSource parent;
  CancellationSource child(parent.token());
  loop.addTimer(Millis(5), [&parent] { parent.cancel(); });
  const MonoTime start = loop.now();
  Result<void> r = co_await sleepFor(loop, Millis(60000), child.token());
  out.elapsedMs = std::chrono::duration_cast<Millis>(loop.now() - start).count();
  out.kind = r.ok() ? ErrorKind::Internal : r.error().kind;
  out.childCancelledWithParent = child.isCancelled();
  Result<void> again = co_await sleepFor(loop, Millis(60000), child.token());
  out.alreadyCancelledKind = again.ok() ? ErrorKind::Internal : again.error().kind;
  co_return out;
}

TYPED_TEST(LoopConformance, CancellingATokenEndsASleepWithCancelled) {
  auto r = this->h.run(cancelledSleep(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->kind, ErrorKind::Cancelled);
  EXPECT_TRUE(r->childCancelledWithParent);
  EXPECT_EQ(r->alreadyCancelledKind, ErrorKind::Cancelled);
  if constexpr (TypeParam::kFakeClock) {
    EXPECT_EQ(r->elapsedMs, 5);
    EXPECT_EQ(this->h.manual().pendingTimers(), 0u); // the long timer was cancelled
  } else {
    EXPECT_LT(r->elapsedMs, 30000);
  }
}

struct AsyncCancelOutcome {
  ErrorKind kind = ErrorKind::Internal;
  bool lateCompleteAccepted = true;
};

Task<AsyncCancelOutcome> cancelAsyncValueWait(EventLoop& loop) {
  AsyncValue<int> value(loop);
  CancellationSource source;
  loop.post([&source] { source.cancel(); });
  Result<int> r = co_await value.wait(source.token());
  AsyncCancelOutcome out;
  out.kind = r.ok() ? ErrorKind::Internal : r.error().kind;
  out.lateCompleteAccepted = value.complete(3);
  co_return out;
}

TYPED_TEST(LoopConformance, CancellingAWaitForAValueEndsItWithCancelled) {
  auto r = this->h.run(cancelAsyncValueWait(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->kind, ErrorKind::Cancelled);
  EXPECT_FALSE(r->lateCompleteAccepted);
}

Task<int> listenerStyleWait(EventLoop& loop) {
  AsyncValue<int> code(loop);
  std::thread listener([code] { code.complete(99); });
  Result<int> r = co_await code;
  const bool onLoop = loop.onLoopThread();
  listener.join();
  if (!onLoop) {
    co_return fail(Error::internal("resumed off the loop's thread"));
  }
  co_return r;
}

TYPED_TEST(LoopConformance, AsyncValueCompletedOnAnotherThreadResumesOnTheLoop) {
  auto r = this->h.run(listenerStyleWait(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, 99);
}

// --- scopes ------------------------------------------------------------------------------

Task<void> sleepsLong(EventLoop& loop, std::shared_ptr<int> resumed) {
  (void)co_await sleepFor(loop, Millis(60000));
  ++*resumed;
}

Task<void> waitsForValue(AsyncValue<int> value, std::shared_ptr<int> resumed) {
  (void)co_await value;
  ++*resumed;
}

Task<void> sleepsWithToken(EventLoop& loop, CancellationToken token,
                           std::shared_ptr<Strings> ended) {
  Result<void> r = co_await sleepFor(loop, Millis(60000), token);
  ended->push_back(r.ok() ? "ok" : errorKindName(r.error().kind));
  if (!r.ok()) {
    co_await failWith(r.error());
  }
}

Task<void> failsOffline(EventLoop& loop) {
  co_await yieldTo(loop);
  co_await failWith(Error::offline("no network"));
}

struct ScopeOutcome {
  std::size_t startedCount = 0;
  long sentinelUsesAfterEnd = -1;
  int resumedAfterEnd = -1;
  bool valueStoredAfterEnd = false;
  Strings endedOnCancel;
  std::size_t leftAfterCancel = 99;
};

Task<ScopeOutcome> scopesEndTheirTasks(EventLoop& loop) {
  ScopeOutcome out;
  auto resumed = std::make_shared<int>(0);
  AsyncValue<int> value(loop);
  {
    TaskScope page("page");
    page.spawn(sleepsLong(loop, resumed));
    page.spawn(waitsForValue(value, resumed));
    out.startedCount = page.size();
  }
  out.sentinelUsesAfterEnd = resumed.use_count(); // the coroutines' copies are gone
  out.valueStoredAfterEnd = value.complete(1);    // nobody is resumed by it
  (void)co_await sleepFor(loop, Millis(5));
  out.resumedAfterEnd = *resumed;

  auto ended = std::make_shared<Strings>();
  TaskScope generation("generation");
  generation.spawn(sleepsWithToken(loop, generation.token(), ended));
  generation.spawn(sleepsWithToken(loop, generation.token(), ended));
  generation.spawn(failsOffline(loop));
  generation.cancel();
  (void)co_await sleepFor(loop, Millis(5));
  out.endedOnCancel = *ended;
  out.leftAfterCancel = generation.size();
  co_return out;
}

TYPED_TEST(LoopConformance, ScopesDestroyOrCancelTheirTasks) {
  log::ScopedTestSink logs(log::Level::Warn);
  auto r = this->h.run(scopesEndTheirTasks(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->startedCount, 2u);
  EXPECT_EQ(r->sentinelUsesAfterEnd, 1);
  EXPECT_TRUE(r->valueStoredAfterEnd);
  EXPECT_EQ(r->resumedAfterEnd, 0);
  EXPECT_EQ(r->endedOnCancel, (Strings{"cancelled", "cancelled"}));
  EXPECT_EQ(r->leftAfterCancel, 0u);
  // A task that failed is logged; tasks that were cancelled are not.
  EXPECT_TRUE(logs.contains("runtime", "ended with offline error: no network"));
  EXPECT_EQ(logs.records().size(), 1u);
}

Task<int> shieldedCreate(EventLoop& loop, std::shared_ptr<int> done) {
  (void)co_await sleepFor(loop, Millis(5));
  *done += 1;
  co_return 7;
}

Task<int> pageAwaitsShielded(EventLoop& loop, TaskScope* device, std::shared_ptr<int> done) {
  Result<int> r = co_await shield(loop, *device, shieldedCreate(loop, done));
  co_return r;
}

struct ShieldOutcome {
  int doneAfterPageEnded = 0;
  std::size_t deviceLeft = 99;
  int awaitedValue = 0;
};

Task<ShieldOutcome> shieldedWorkFinishes(EventLoop& loop) {
  ShieldOutcome out;
  TaskScope device("device");
  auto done = std::make_shared<int>(0);
  {
    TaskScope page("page");
    page.spawn(pageAwaitsShielded(loop, &device, done));
    page.cancel();
  }
  (void)co_await sleepFor(loop, Millis(20));
  out.doneAfterPageEnded = *done;
  out.deviceLeft = device.size();
  Result<int> awaited = co_await pageAwaitsShielded(loop, &device, done);
  out.awaitedValue = awaited.ok() ? *awaited : -1;
  co_return out;
}

TYPED_TEST(LoopConformance, ShieldedWorkFinishesWhenItsAwaiterIsGone) {
  auto r = this->h.run(shieldedWorkFinishes(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->doneAfterPageEnded, 1);
  EXPECT_EQ(r->deviceLeft, 0u);
  EXPECT_EQ(r->awaitedValue, 7);
}

// --- single flight -----------------------------------------------------------------------

Task<int> refresh(EventLoop& loop, std::shared_ptr<int> starts) {
  ++*starts;
  const int flight = *starts;
  (void)co_await sleepFor(loop, Millis(10));
  co_return 40 + flight;
}

Task<void> joinRefresh(EventLoop& loop, SingleFlight<int>* flight, std::shared_ptr<int> starts,
                       CancellationToken token, std::shared_ptr<std::vector<int>> out) {
  auto start = [&loop, starts] { return refresh(loop, starts); };
  Result<int> r = co_await flight->run(start, std::move(token));
  out->push_back(r.ok() ? *r : -static_cast<int>(r.error().kind));
}

struct FlightOutcome {
  std::vector<int> first;
  std::vector<int> leaving;
  int startsAfterFirst = 0;
  int second = 0;
  int startsAfterSecond = 0;
};

Task<FlightOutcome> singleFlightShares(EventLoop& loop) {
  FlightOutcome out;
  SingleFlight<int> flight(loop);
  TaskScope scope("callers");
  auto starts = std::make_shared<int>(0);
  auto first = std::make_shared<std::vector<int>>();
  auto leaving = std::make_shared<std::vector<int>>();
  CancellationSource leave;
  scope.spawn(joinRefresh(loop, &flight, starts, {}, first));
  scope.spawn(joinRefresh(loop, &flight, starts, leave.token(), leaving));
  scope.spawn(joinRefresh(loop, &flight, starts, {}, first));
  loop.post([&leave] { leave.cancel(); });
  (void)co_await sleepFor(loop, Millis(40));
  out.first = *first;
  out.leaving = *leaving;
  out.startsAfterFirst = *starts;
  auto startAgain = [&loop, starts] { return refresh(loop, starts); };
  Result<int> second = co_await flight.run(startAgain);
  out.second = second.ok() ? *second : -1;
  out.startsAfterSecond = *starts;
  co_return out;
}

TYPED_TEST(LoopConformance, SingleFlightSharesOneFlightAndACancelledAwaiterLeavesAlone) {
  auto r = this->h.run(singleFlightShares(this->h.loop()));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->startsAfterFirst, 1);
  EXPECT_EQ(r->first, (std::vector<int>{41, 41}));
  EXPECT_EQ(r->leaving, (std::vector<int>{-static_cast<int>(ErrorKind::Cancelled)}));
  EXPECT_EQ(r->second, 42);
  EXPECT_EQ(r->startsAfterSecond, 2);
}

// --- blocking work -----------------------------------------------------------------------

struct Lane {
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
};

struct SerialOutcome {
  std::vector<int> results;
  bool allResumedOnLoop = true;
};

Task<SerialOutcome> serialKeepsOrder(EventLoop& loop, WorkerPool& pool,
                                     std::shared_ptr<Lane> lane) {
  SerialExecutor db(loop, pool, "test-db");
  std::vector<Pending<int>> pending;
  for (int i = 0; i < 60; ++i) {
    pending.push_back(db.run([lane, i] {
      const int now = ++lane->running;
      int seen = lane->mostAtOnce.load();
      while (now > seen && !lane->mostAtOnce.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard lock(lane->mu);
        lane->order.push_back(i);
      }
      std::this_thread::yield();
      --lane->running;
      return i;
    }));
    // Unrelated blocking work competes for the same pool.
    (void)runBlocking(loop, pool, [] { std::this_thread::yield(); });
  }
  SerialOutcome out;
  // Awaited in reverse: the order of awaiting does not change the order of running.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    Result<int> r = co_await *it;
    out.results.push_back(r.ok() ? *r : -1);
    out.allResumedOnLoop = out.allResumedOnLoop && loop.onLoopThread();
  }
  co_return out;
}

TYPED_TEST(LoopConformance, SerialExecutorRunsOneAtATimeInSubmissionOrder) {
  auto lane = std::make_shared<Lane>();
  auto r = this->h.run(serialKeepsOrder(this->h.loop(), this->pool, lane));
  ASSERT_TRUE(r.ok()) << r.error().message;
  std::vector<int> expected(60);
  for (int i = 0; i < 60; ++i) {
    expected[i] = i;
  }
  EXPECT_EQ(lane->order, expected);
  EXPECT_EQ(lane->mostAtOnce.load(), 1);
  EXPECT_TRUE(r->allResumedOnLoop);
  ASSERT_EQ(r->results.size(), 60u);
  EXPECT_EQ(r->results.front(), 59);
}

struct BlockingOutcome {
  int value = 0;
  bool ranOnAWorker = false;
  bool resumedOnLoop = false;
  std::string thrown;
  ErrorKind skippedKind = ErrorKind::Internal;
  bool skippedRan = true;
  ErrorKind abandonedKind = ErrorKind::Internal;
};

Task<BlockingOutcome> blockingWork(EventLoop& loop, WorkerPool& pool) {
  BlockingOutcome out;
  auto worker = std::make_shared<std::thread::id>();
  auto identify = [worker] {
    *worker = std::this_thread::get_id();
    return Result<int>(6);
  };
  Result<int> r = co_await runBlocking(loop, pool, identify);
  out.value = r.ok() ? *r : -1;
  out.resumedOnLoop = loop.onLoopThread();
  out.ranOnAWorker = *worker != std::this_thread::get_id();

  auto throws = [] { throw std::runtime_error("permission denied"); };
  Result<void> thrown = co_await runBlocking(loop, pool, throws);
  out.thrown = thrown.ok() ? "" : thrown.error().message;

  CancellationSource cancelled;
  cancelled.cancel();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto marks = [ran] {
    *ran = true;
    return 1;
  };
  Result<int> skipped = co_await runBlocking(loop, pool, marks, cancelled.token());
  out.skippedKind = skipped.ok() ? ErrorKind::Internal : skipped.error().kind;
  out.skippedRan = *ran;

  // Cancelled while the job runs: the awaiter leaves at once; the job finishes later.
  CancellationSource leave;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto waitsAtTheGate = [&loop, &leave, opened] {
    loop.post([&leave] { leave.cancel(); });
    opened.wait();
    return 2;
  };
  Result<int> abandoned = co_await runBlocking(loop, pool, waitsAtTheGate, leave.token());
  gate.set_value();
  out.abandonedKind = abandoned.ok() ? ErrorKind::Internal : abandoned.error().kind;
  co_return out;
}

TYPED_TEST(LoopConformance, RunBlockingResumesOnTheLoopWithTheResult) {
  auto r = this->h.run(blockingWork(this->h.loop(), this->pool));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->value, 6);
  EXPECT_TRUE(r->ranOnAWorker);
  EXPECT_TRUE(r->resumedOnLoop);
  EXPECT_EQ(r->thrown, "exception: permission denied");
  EXPECT_EQ(r->skippedKind, ErrorKind::Cancelled);
  EXPECT_FALSE(r->skippedRan);
  EXPECT_EQ(r->abandonedKind, ErrorKind::Cancelled);
}

// --- ManualLoop only: the fake clock -----------------------------------------------------

TEST(ManualLoop, AdvanceFiresDueTimersInDeadlineOrderOnBothClocks) {
  ManualLoop loop;
  const MonoTime mono0 = loop.now();
  const WallTime wall0 = loop.wallNow();
  Strings fired;
  auto record = [&](std::string name) {
    return [&fired, &loop, mono0, wall0, name] {
      fired.push_back(name + "@" + std::to_string((loop.now() - mono0) / Millis(1)) + "/" +
                      std::to_string((loop.wallNow() - wall0) / Millis(1)));
    };
  };
  loop.addTimer(Millis(30), record("c"));
  loop.addTimer(Millis(20), record("b1"));
  loop.addTimer(Millis(10), record("a"));
  loop.addTimer(Millis(20), record("b2"));
  loop.addTimer(Millis(0), record("now"));

  EXPECT_EQ(loop.runUntilIdle(), 1u); // only the zero-delay timer is due
  EXPECT_EQ(fired, (Strings{"now@0/0"}));
  EXPECT_EQ(loop.now(), mono0);

  loop.advance(Millis(25));
  EXPECT_EQ(fired, (Strings{"now@0/0", "a@10/10", "b1@20/20", "b2@20/20"}));
  EXPECT_EQ(loop.now() - mono0, Millis(25));
  EXPECT_EQ(loop.wallNow() - wall0, Millis(25));
  EXPECT_EQ(loop.pendingTimers(), 1u);

  loop.setWallTime(wall0 + std::chrono::hours(24)); // the wall clock jumps alone
  EXPECT_EQ(loop.now() - mono0, Millis(25));
  EXPECT_TRUE(loop.advanceToNextTimer());
  EXPECT_EQ(fired.back(), "c@30/86400005");
  EXPECT_FALSE(loop.advanceToNextTimer());
}

TEST(ManualLoop, RunSyncReportsATaskThatCanNeverFinish) {
  ManualLoop loop;
  AsyncValue<int> never(loop);
  auto waitsForever = [](AsyncValue<int> v) -> Task<int> { co_return co_await v; };
  auto r = runSync(loop, waitsForever(never), Millis(10));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Internal);
  EXPECT_NE(r.error().message.find("stalled"), std::string::npos);
}

// --- GlibLoop only: shutting down --------------------------------------------------------

Task<void> flushWork(EventLoop& loop, WorkerPool& pool, std::shared_ptr<Strings> events) {
  events->push_back("flush started");
  (void)co_await sleepFor(loop, Millis(3));
  auto park = [] { return 1; };
  Result<int> parked = co_await runBlocking(loop, pool, park);
  events->push_back(parked.ok() ? "parked" : "park failed");
}

TEST(GlibLoop, ShutdownRunsTheFlushAndQueuedWorkBeforeTheLoopEnds) {
  WorkerPool pool(2);
  auto events = std::make_shared<Strings>(); // touched on the loop's thread, read after join
  GlibLoop loop;
  EXPECT_FALSE(loop.onLoopThread());
  loop.post([events] { events->push_back("posted before"); });
  loop.shutdown([&loop, &pool, events] { return flushWork(loop, pool, events); });
  loop.post([events] { events->push_back("posted after the request"); });
  loop.join();
  EXPECT_FALSE(loop.running());
  loop.post([events] { events->push_back("posted after the end"); }); // dropped
  EXPECT_EQ(*events,
            (Strings{"posted before", "flush started", "posted after the request", "parked"}));
}

Task<void> flushForever(EventLoop& loop, std::shared_ptr<int> finished) {
  (void)co_await sleepFor(loop, Millis(600000));
  ++*finished;
}

TEST(GlibLoop, AFlushThatNeverEndsIsCutOffAtItsLimit) {
  log::ScopedTestSink logs(log::Level::Warn);
  auto finished = std::make_shared<int>(0);
  GlibLoop loop;
  loop.shutdown([&loop, finished] { return flushForever(loop, finished); }, Millis(20));
  loop.join();
  EXPECT_EQ(*finished, 0);
  EXPECT_EQ(finished.use_count(), 1); // the unfinished flush was destroyed
  EXPECT_TRUE(logs.contains("runtime", "did not finish in time"));
}

TEST(GlibLoop, StopRunsWhatIsQueuedAndDestructionStopsARunningLoop) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  {
    GlibLoop loop;
    for (int i = 0; i < 10; ++i) {
      loop.post([ran] { ++*ran; });
    }
    loop.stop();
    loop.join();
  }
  EXPECT_EQ(ran->load(), 10);
  { GlibLoop running; } // destroying a running loop stops and joins it
}

} // namespace
} // namespace wrendle::runtime
