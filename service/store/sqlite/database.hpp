// Internal to the SQLite stores: the one database they share and the transaction boundary.
//
// One SQLite database in WAL mode. One writer connection takes every write as a BEGIN IMMEDIATE
// transaction (serialised by a mutex, with a busy timeout for other processes such as
// `add-account`); reads run on a small pool of read-only connections, each in a snapshot of its
// own. Checkpoints (copying the log back into the database file, with its fsyncs) run on a
// connection and thread of their own, woken when the log has grown, so no write waits for one.
// The log only starts again from its beginning when a checkpoint has copied all of it before the
// next write; under constant saving a checkpoint never catches up, so once the log passes
// StoreSettings::logLimitPages the checkpointer holds the writers back for a second, short pass
// over what the first one left. When saves pause, the log is truncated to nothing.
//
// Content saves arrive by the thousand per second, and a transaction's fixed cost (BEGIN, the
// COMMIT that appends to the log, handing the lock to the next thread) was most of the time the
// lock was held. writeGrouped() therefore lets the saves that arrive while one group commits
// wait together: a committer thread of the database's own runs them all in one transaction, in
// the order they arrived, each in a savepoint of its own (a refusal or failure rolls back that
// save only), and one COMMIT acknowledges them all. No save is answered before the COMMIT that
// holds it. The committer, not the first save of a group, runs the groups, so no request's
// answer waits for the groups that formed after its own.
//
// Durability: synchronous = NORMAL in WAL mode. A commit is in the log (the operating system's
// cache) before the save is acknowledged, so an acknowledged save survives the service crashing
// or being killed; only a power loss or kernel crash can lose the last commits, never corrupt
// the database. FULL would fsync the log at every commit and bound saves by the disk's flush
// time. Inside a transaction a domain refusal is raised (raise()) and unwinds to the boundary like
// an SQLite error, so every early exit rolls back; nothing of either escapes write() or read().
#pragma once

#include "base/result.hpp"
#include "service/clock.hpp"
#include "service/store/rules.hpp" // the refusal type
#include "service/store/sqlite/connection.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace wrendle::service {

struct StoreSettings {
  int64_t trashRetentionMs = 30 * 86'400'000LL;  // trashed items stay restorable for 30 days
  int64_t autoVersionIntervalMs = 10 * 60'000LL; // at most one automatic version per 10 min
  int64_t idempotencyRetentionMs = 86'400'000LL; // replays arrive within a day
  int readerCount = 4;
  int busyTimeoutMs = 5000;
  // The log length (pages) that wakes the checkpointer: SQLite's own automatic threshold.
  int checkpointPages = 1000;
  // Past this length (16 MB of 4 KB pages) the log is brought back to its start while writers
  // wait; each such pass copies only what arrived since the unhindered one before it.
  int logLimitPages = 4000;
  // Saves that paused this long leave a log that is truncated to nothing.
  int checkpointIdleMs = 1000;
};

namespace sqlite {

void rollbackQuietly(Connection& c);

class Database {
public:
  // Opens (creating when missing) the database at `file` and brings its schema up to date.
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file,
                                                const Clock& clock, StoreSettings settings);
  ~Database();

  const Clock& clock() const { return clock_; }
  const StoreSettings& settings() const { return settings_; }
  int64_t nowMs() const { return clock_.nowMs(); }

  // Runs `fn(writer)` in a write transaction; nested calls join the outer one (a replayed
  // create runs inside the replay's transaction). A failed Result rolls back.
  template <typename F> auto write(F&& fn) -> decltype(fn(std::declval<Connection&>()));
  // Like write(), but `fn` may share its transaction with other grouped writes, in a savepoint
  // of its own. Inside a write() of this thread it runs as a nested write().
  template <typename F> auto writeGrouped(F&& fn) -> decltype(fn(std::declval<Connection&>()));
  // Runs `fn(reader)` in a read snapshot on a pooled read-only connection.
  template <typename F> auto read(F&& fn) -> decltype(fn(std::declval<Connection&>()));

private:
  // One write waiting for its group; it lives on the stack of the thread that waits for it.
  struct GroupedWrite {
    std::function<bool(Connection&)> run;   // runs the write; true: keep its changes
    std::function<void(const Error&)> fail; // the group's transaction failed after it ran
  };
  // The number of write transactions the calling thread is inside (of any database).
  static int& threadWriteDepth();
  void runGrouped(GroupedWrite& write);
  void commitLoop();
  void commitGroup(const std::vector<GroupedWrite*>& group);

  Database(const Clock& clock, StoreSettings settings) : clock_(clock), settings_(settings) {}
  void startCommitter();
  void startCheckpoints(const std::filesystem::path& file);
  void checkpointLoop();
  // One round: `idle` when no write committed since the round before.
  void checkpoint(bool idle);

  const Clock& clock_;
  StoreSettings settings_;
  std::unique_ptr<Connection> writer_;
  std::recursive_mutex writeMutex_; // recursive: runOnce wraps a create in the same transaction
  int writeDepth_ = 0;
  // Groups are numbered in the order they commit. A write learns its group's number when it
  // joins, and sleeps on slot (number % kGroupSlots) of committedGroups_ until the committer has
  // stored that number there: one wake-up call answers a whole group, without a lock that its
  // writes would then pass one after another (on two busy cores, ~50 woken threads queueing on
  // one mutex made the last of them wait tens of milliseconds), and the slot outlives the writes.
  static constexpr uint32_t kGroupSlots = 8;
  std::mutex groupMutex_;
  std::condition_variable groupWanted_;
  std::vector<GroupedWrite*> waiting_; // guarded by groupMutex_
  uint32_t nextGroup_ = 0;             // the number waiting_ will commit as; guarded by groupMutex_
  bool committerStopping_ = false;     // guarded by groupMutex_
  std::atomic<uint32_t> committedGroups_[kGroupSlots];
  std::thread committer_;
  std::vector<std::unique_ptr<Connection>> readers_;
  std::vector<Connection*> idleReaders_;
  std::mutex readerMutex_;
  std::condition_variable readerFree_;

  std::unique_ptr<Connection> checkpointer_;
  std::thread checkpointThread_;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWanted_;
  bool logIsLong_ = false; // guarded by checkpointMutex_
  bool stopping_ = false;  // guarded by checkpointMutex_
  // Set by the writer's commit hook: the log's length after the last commit, and commits so far.
  std::atomic<int> logPages_{0};
  std::atomic<uint64_t> commits_{0};
};

template <typename F> auto Database::write(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
  using R = decltype(fn(std::declval<Connection&>()));
  std::lock_guard lock(writeMutex_);
  const bool outermost = writeDepth_ == 0;
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) {
      ++depth;
      ++threadWriteDepth();
    }
    ~Depth() {
      --depth;
      --threadWriteDepth();
    }
  };
  try {
    if (outermost)
      writer_->run("BEGIN IMMEDIATE");
    std::optional<R> result;
    {
      Depth depth(writeDepth_);
      result.emplace(fn(*writer_));
    }
    if (outermost) {
      if (result->ok())
        writer_->run("COMMIT");
      else
        rollbackQuietly(*writer_);
    }
    return std::move(*result);
  } catch (const Abort& abort) {
    if (outermost)
      rollbackQuietly(*writer_);
    return R(abort.error);
  } catch (const SqliteError& e) {
    if (outermost)
      rollbackQuietly(*writer_);
    return R(Error::io(e.what()));
  } catch (...) {
    if (outermost)
      rollbackQuietly(*writer_);
    throw;
  }
}

template <typename F>
auto Database::writeGrouped(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
  using R = decltype(fn(std::declval<Connection&>()));
  if (threadWriteDepth() > 0)
    return write(std::forward<F>(fn)); // this thread holds the transaction already
  std::optional<R> result;
  std::exception_ptr thrown;
  GroupedWrite w;
  w.run = [&](Connection& c) {
    try {
      result.emplace(fn(c));
      return result->ok();
    } catch (const Abort& abort) {
      result.emplace(R(abort.error));
    } catch (const SqliteError& e) {
      result.emplace(R(Error::io(e.what())));
    } catch (...) {
      thrown = std::current_exception();
    }
    return false;
  };
  w.fail = [&](const Error& e) { result.emplace(R(e)); };
  runGrouped(w);
  if (thrown)
    std::rethrow_exception(thrown);
  return std::move(*result);
}

template <typename F> auto Database::read(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
  using R = decltype(fn(std::declval<Connection&>()));
  Connection* c = nullptr;
  {
    std::unique_lock lock(readerMutex_);
    readerFree_.wait(lock, [&] { return !idleReaders_.empty(); });
    c = idleReaders_.back();
    idleReaders_.pop_back();
  }
  struct Release {
    Database& db;
    Connection* c;
    ~Release() {
      {
        std::lock_guard lock(db.readerMutex_);
        db.idleReaders_.push_back(c);
      }
      db.readerFree_.notify_one();
    }
  } release{*this, c};
  try {
    c->run("BEGIN");
    R result = fn(*c);
    c->run("COMMIT");
    return result;
  } catch (const Abort& abort) {
    rollbackQuietly(*c);
    return R(abort.error);
  } catch (const SqliteError& e) {
    rollbackQuietly(*c);
    return R(Error::io(e.what()));
  } catch (...) {
    rollbackQuietly(*c);
    throw;
  }
}

} // namespace sqlite
} // namespace wrendle::service
