// Task and ManualLoop basics: values, errors, exceptions, laziness, deep synchronous chains.
#include "base/runtime/manual_loop.hpp"
#include "base/runtime/sleep.hpp"
#include "base/runtime/task.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace wrendle::runtime {
namespace {

Task<int> answer(int v) {
  co_return v;
}
Task<int> refuse() {
  co_return fail(Error::http(409, "conflict"));
}
Task<int> throwing() {
  throw std::runtime_error("boom");
  co_return 1;
}
Task<void> nothing() {
  co_return;
}
Task<void> failingVoid() {
  co_await failWith(Error::offline("no network"));
  ADD_FAILURE() << "resumed after failWith";
}
Task<int> doubled(int v) {
  int x = co_await orReturn(co_await answer(v));
  co_return x * 2;
}
Task<int> doubledRefusal() {
  int x = co_await orReturn(co_await refuse());
  co_return x * 2;
}
Task<std::string> owned(std::string s) {
  if (auto r = co_await nothing(); !r.ok()) {
    co_return fail(Error::internal("nothing failed"));
  }
  co_return s + "!";
}

TEST(Task, ValuesErrorsAndExceptions) {
  ManualLoop loop;
  EXPECT_EQ(*runSync(loop, answer(7)), 7);
  auto refused = runSync(loop, refuse());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::Http);
  EXPECT_EQ(refused.error().status, 409);
  auto thrown = runSync(loop, throwing());
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error().kind, ErrorKind::Internal);
  EXPECT_NE(thrown.error().message.find("boom"), std::string::npos);
  EXPECT_TRUE(runSync(loop, nothing()).ok());
  auto offline = runSync(loop, failingVoid());
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error().kind, ErrorKind::Offline);
  EXPECT_EQ(*runSync(loop, doubled(4)), 8);
  EXPECT_EQ(runSync(loop, doubledRefusal()).error().kind, ErrorKind::Http);
  EXPECT_EQ(*runSync(loop, owned(std::string("hi"))), "hi!");
}

Task<long> sumSync(int n) {
  long sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += *(co_await answer(i));
  }
  co_return sum;
}

TEST(Task, DeepSynchronousChainDoesNotGrowTheStack) {
  ManualLoop loop;
  constexpr int kIterations = 100000;
  EXPECT_EQ(*runSync(loop, sumSync(kIterations)), long(kIterations) * (kIterations - 1) / 2);
}

int started = 0;
Task<void> counts() {
  ++started;
  co_return;
}

TEST(Task, IsLazyAndDestroyingUnstartedIsFine) {
  started = 0;
  { auto t = counts(); }
  EXPECT_EQ(started, 0);
  ManualLoop loop;
  EXPECT_TRUE(runSync(loop, counts()).ok());
  EXPECT_EQ(started, 1);
}

Task<int> sleeper(EventLoop& loop) {
  auto r = co_await sleepFor(loop, Millis(1500));
  if (!r.ok()) {
    co_return fail(r.error());
  }
  co_return 5;
}

TEST(Task, RunSyncAdvancesTheFakeClock) {
  ManualLoop loop;
  const auto start = loop.now();
  const auto wallStart = loop.wallNow();
  EXPECT_EQ(*runSync(loop, sleeper(loop)), 5);
  EXPECT_EQ(loop.now() - start, Millis(1500));
  EXPECT_EQ(loop.wallNow() - wallStart, Millis(1500));
}

TEST(Task, EmptyTaskAnswersInternal) {
  ManualLoop loop;
  EXPECT_EQ(runSync(loop, Task<int>()).error().kind, ErrorKind::Internal);
}

} // namespace
} // namespace wrendle::runtime
