// Grouped writes: saves that share one transaction each keep or lose only their own changes, a
// write is answered without running the groups that formed after it, and a grouped write inside a
// write of the same thread joins it instead of waiting for itself.
// Checkpoints: the log stays bounded while writes never pause, is truncated once they do, and
// closing the database in the middle of a burst keeps every acknowledged write.
#include "service/store/sqlite/database.hpp"
#include "service/testing/service_harness.hpp" // TempDir

#include <atomic>
#include <chrono>
#include <filesystem>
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

// Waits until `flag` is set, for 10 s at most; answers whether it was.
bool waitFor(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

TEST_F(DatabaseTest, AWriteIsAnsweredWithoutWaitingForTheGroupsAfterIt) {
  // The second write joins while the first one runs, so it commits in a later group, and it does
  // not finish until the first write's caller has its answer. Were the first caller's thread to
  // run the later groups, it would wait on the second write and never be answered.
  std::atomic<bool> secondJoining{false}, firstAnswered{false};
  bool secondSawTheFirstAnswered = false;
  std::thread second;
  auto first = db_->writeGrouped([&](Connection& c) {
    second = std::thread([&] {
      secondJoining = true;
      auto r = db_->writeGrouped([&](Connection& c2) {
        secondSawTheFirstAnswered = waitFor(firstAnswered);
        return insertThenEnd(c2, 2, End::Keep);
      });
      EXPECT_TRUE(r);
    });
    waitFor(secondJoining);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // into the list of waiting writes
    return insertThenEnd(c, 1, End::Keep);
  });
  firstAnswered = true;
  second.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(secondSawTheFirstAnswered) << "the first write waited for the group after its own";
  EXPECT_EQ(keys(), (std::set<int64_t>{1, 2}));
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

// Small thresholds, so that a few megabytes of writes cross them many times.
StoreSettings smallLog() {
  StoreSettings s;
  s.checkpointPages = 50;
  s.logLimitPages = 200;
  s.checkpointIdleMs = 100;
  return s;
}

class CheckpointTest : public ::testing::Test {
protected:
  std::filesystem::path file() const { return dir_.path() / "c.db"; }
  uintmax_t logBytes() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file().string() + "-wal", ec);
    return ec ? 0 : size;
  }
  std::unique_ptr<Database> open() {
    auto db = Database::open(file(), clock_, smallLog());
    EXPECT_TRUE(db) << db.error().message;
    return db ? std::move(*db) : nullptr;
  }
  // A new database with the table burst() fills.
  std::unique_ptr<Database> openWithBlobs() {
    auto db = open();
    if (db) {
      EXPECT_TRUE(db->write([](Connection& c) -> Result<void> {
        c.run("CREATE TABLE blobs (k INTEGER PRIMARY KEY, v BLOB)");
        return {};
      }));
    }
    return db;
  }
  // `threads` writers each add rows of 3 KB (about one page each) through grouped writes, without
  // a pause, until `rows` rows are in. Returns how many were acknowledged.
  static int64_t burst(Database& db, int threads, int rows) {
    std::atomic<int64_t> next{0}, acknowledged{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
      writers.emplace_back([&] {
        for (int64_t k = next++; k < rows; k = next++) {
          auto r = db.writeGrouped([k](Connection& c) -> Result<void> {
            Statement s(c, "INSERT INTO blobs (k, v) VALUES (?1, randomblob(3000))");
            s.bind(1, k).run();
            return {};
          });
          if (r)
            ++acknowledged;
        }
      });
    for (auto& w : writers)
      w.join();
    return acknowledged.load();
  }
  static int64_t rowCount(Database& db) {
    auto n = db.read([](Connection& c) -> Result<int64_t> {
      Statement s(c, "SELECT count(*) FROM blobs");
      s.step();
      return s.integer(0);
    });
    EXPECT_TRUE(n);
    return n.value_or(-1);
  }

  testing::TempDir dir_;
  SystemClock clock_;
};

TEST_F(CheckpointTest, TheLogStaysBoundedUnderConstantWritesAndIsTruncatedWhenTheyPause) {
  auto db = openWithBlobs();
  ASSERT_TRUE(db);
  constexpr int kRows = 12000; // ~48 MB through the log, 60 times its limit of 200 pages
  std::atomic<bool> writing{true};
  std::atomic<uintmax_t> longest{0};
  std::thread watcher([&] {
    while (writing) {
      longest = std::max(longest.load(), logBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_EQ(burst(*db, 4, kRows), kRows);
  writing = false;
  watcher.join();
  // The log passes its limit by what the writers add while the checkpointer catches up (tens of
  // megabytes on a loaded machine under a sanitizer); a log that never starts again from its
  // beginning holds every write, over 100 MB here.
  EXPECT_LT(longest.load(), 56u << 20) << "the log grew with every write";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (logBytes() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(logBytes(), 0u) << "the log was not truncated after the writes paused";
  EXPECT_EQ(rowCount(*db), kRows);
}

TEST_F(CheckpointTest, ClosingInTheMiddleOfABurstKeepsEveryAcknowledgedWrite) {
  auto db = openWithBlobs();
  ASSERT_TRUE(db);
  // Closed straight after the writes, while the log is long and the checkpointer at work.
  const int64_t acknowledged = burst(*db, 4, 1500);
  db.reset();
  db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(rowCount(*db), acknowledged);
  EXPECT_EQ(acknowledged, 1500);
}

} // namespace
} // namespace wrendle::service::sqlite
