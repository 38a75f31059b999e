// Grouped writes: saves that share one transaction each keep or lose only their own changes, and
// a grouped write inside a write of the same thread joins it instead of waiting for itself.
#include "service/store/sqlite/database.hpp"
#include "service/testing/service_harness.hpp" // TempDir

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>

namespace wrendle::service::sqlite {
namespace {

class DatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto db = Database::open(dir_.path() / "t.db", clock_, StoreSettings{});
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    ASSERT_TRUE(db_->write([](Connection& c) -> Result<void> {
      c.run("CREATE TABLE t (k INTEGER PRIMARY KEY)");
      return {};
    }));
  }

  std::set<int64_t> keys() {
    auto keys = db_->read([](Connection& c) -> Result<std::set<int64_t>> {
      std::set<int64_t> out;
      Statement s(c, "SELECT k FROM t");
      while (s.step())
        out.insert(s.integer(0));
      return out;
    });
    EXPECT_TRUE(keys);
    return keys.value_or(std::set<int64_t>{});
  }

  testing::TempDir dir_;
  SystemClock clock_;
  std::unique_ptr<Database> db_;
};

// How each write ends after inserting its row.
enum class End { Keep, FailedResult, Refusal, Throw };

Result<int64_t> insertThenEnd(Connection& c, int64_t key, End end) {
  Statement s(c, "INSERT INTO t (k) VALUES (?1)");
  s.bind(1, key).run();
  switch (end) {
  case End::Keep:
    return key;
  case End::FailedResult:
    return Error::invalid("failed " + std::to_string(key));
  case End::Refusal:
    raise(Error::invalid("refused " + std::to_string(key)));
  case End::Throw:
    throw std::runtime_error("thrown " + std::to_string(key));
  }
  return key;
}

TEST_F(DatabaseTest, GroupedWritesKeepOrLoseOnlyTheirOwnChanges) {
  // 16 threads save at once, so groups form; every fourth write of each kind ends another way.
  constexpr int kThreads = 16, kEach = 40;
  const End kEnds[] = {End::Keep, End::FailedResult, End::Refusal, End::Throw};
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int64_t key = t * kEach + i;
        const End end = kEnds[key % 4];
        try {
          auto r = db_->writeGrouped([&](Connection& c) { return insertThenEnd(c, key, end); });
          const bool right = end == End::Keep
                                 ? r && *r == key
                                 : !r && r.error().message.ends_with(" " + std::to_string(key));
          if (!right)
            ++wrongAnswers;
        } catch (const std::runtime_error& e) {
          if (end != End::Throw || e.what() != "thrown " + std::to_string(key))
            ++wrongAnswers;
        }
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(wrongAnswers.load(), 0) << "a write got another write's answer, or none";
  std::set<int64_t> expected;
  for (int64_t key = 0; key < kThreads * kEach; ++key)
    if (kEnds[key % 4] == End::Keep)
      expected.insert(key);
  EXPECT_EQ(keys(), expected);
}

TEST_F(DatabaseTest, AGroupedWriteInsideAWriteJoinsItsTransaction) {
  auto outer = db_->write([&](Connection&) -> Result<void> {
    auto inner = db_->writeGrouped([](Connection& c) { return insertThenEnd(c, 7, End::Keep); });
    EXPECT_TRUE(inner);
    return Error::invalid("the outer write fails");
  });
  EXPECT_FALSE(outer);
  EXPECT_EQ(keys(), std::set<int64_t>{}) << "the inner write must roll back with the outer one";
  auto kept = db_->write([&](Connection&) {
    return db_->writeGrouped([](Connection& c) { return insertThenEnd(c, 8, End::Keep); });
  });
  EXPECT_TRUE(kept);
  EXPECT_EQ(keys(), std::set<int64_t>{8});
}

} // namespace
} // namespace wrendle::service::sqlite
