// Internal to the PostgreSQL stores: the database they share and the transaction boundary.
//
// Any number of service processes may share one database, so nothing that decides an answer
// lives in a process: every write runs as a SERIALIZABLE transaction on a pooled connection (a
// content save, which locks its document's row before reading anything it decides on, in READ
// COMMITTED), and one that loses a race to another process (serialization failure, deadlock, a
// unique key taken in between) is rolled back and run again from the start, up to kMaxAttempts
// times. The losers
// of a compare-and-set therefore see the winner's row on their next attempt and answer a refusal,
// exactly as behind SQLite's single writer. Reads run in a REPEATABLE READ READ ONLY snapshot.
//
// Inside a transaction a domain refusal is raised (raise()) and unwinds to the boundary, so every
// early exit rolls back; nothing of it or of a PgError escapes write() or read().
#pragma once

#include "base/result.hpp"
#include "service/clock.hpp"
#include "service/pg/pg.hpp"
#include "service/store/rules.hpp"           // the refusal type
#include "service/store/sqlite/database.hpp" // StoreSettings

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace wrendle::service::pg {

class Database {
public:
  // How many times a write that lost a race is run again before the caller gets an Io error.
  static constexpr int kMaxAttempts = 40;

  // Connects `poolSize` sessions to `uri` (a postgresql:// URI or libpq key=value string) and
  // brings the schema up to date.
  static Result<std::unique_ptr<Database>> open(const std::string& uri, const Clock& clock,
                                                StoreSettings settings, int poolSize);

  const Clock& clock() const { return clock_; }
  const StoreSettings& settings() const { return settings_; }
  int64_t nowMs() const { return clock_.nowMs(); }

  // Runs `fn(connection)` in a SERIALIZABLE transaction, again from the start when it lost a
  // race; nested calls on the same thread join the outer one (a replayed create runs inside the
  // replay's transaction). A failed Result rolls back. `fn` must touch nothing but the database.
  template <typename F> auto write(F&& fn) -> decltype(fn(std::declval<Connection&>()));
  // As write(), in READ COMMITTED: for a write that first locks (FOR UPDATE) the one row its
  // answer depends on, so writers of that row queue on the lock instead of aborting one another,
  // and writers of other rows never abort it (SERIALIZABLE's predicate locks cover index pages,
  // so saves of unrelated documents aborted each other).
  template <typename F> auto writeLocked(F&& fn) -> decltype(fn(std::declval<Connection&>()));
  // Runs `fn(connection)` in a read-only snapshot (inside a write on this thread: in it).
  template <typename F> auto read(F&& fn) -> decltype(fn(std::declval<Connection&>()));

private:
  Database(const Clock& clock, StoreSettings settings, const std::string& uri, int poolSize)
      : clock_(clock), settings_(settings), pool_(uri, poolSize) {}
  Result<void> migrate(const std::string& uri);

  // The transaction this thread is inside, if any.
  struct Joined {
    const Database* db = nullptr;
    Connection* c = nullptr;
  };
  static thread_local Joined joined_;

  template <typename R, typename F> R run(F& fn, const char* begin, bool retry);

  const Clock& clock_;
  StoreSettings settings_;
  Pool pool_;
};

template <typename R, typename F> R Database::run(F& fn, const char* begin, bool retry) {
  if (joined_.db == this) {
    // Inside the outer transaction: a refusal is this call's answer; anything from the server
    // has already spoiled the outer transaction and goes up to its boundary.
    try {
      return fn(*joined_.c);
    } catch (const Abort& abort) {
      return R(abort.error);
    }
  }
  auto lease = pool_.acquire();
  Connection& c = *lease;
  struct Join {
    Joined saved;
    Join(const Database* db, Connection* c) : saved(joined_) { joined_ = {db, c}; }
    ~Join() { joined_ = saved; }
  };
  thread_local std::minstd_rand jitter{std::random_device{}()};
  for (int attempt = 1;; ++attempt) {
    Join join(this, &c);
    try {
      c.script(begin);
      R result = fn(c);
      c.script(result.ok() ? "COMMIT" : "ROLLBACK");
      return result;
    } catch (const Abort& abort) {
      c.rollbackQuietly();
      return R(abort.error);
    } catch (const PgError& e) {
      if (e.connectionLost())
        c.reset();
      else
        c.rollbackQuietly();
      const bool again = attempt < kMaxAttempts && (e.connectionLost() || (retry && e.retryable()));
      if (!again)
        return R(Error::io(e.what()));
      // Let the winner finish before running again; the wait grows with the attempts.
      const int ceilingUs = std::min(20'000, 200 << std::min(attempt, 7));
      std::this_thread::sleep_for(std::chrono::microseconds(jitter() % ceilingUs));
    } catch (...) {
      c.rollbackQuietly();
      throw;
    }
  }
}

template <typename F> auto Database::write(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
  using R = decltype(fn(std::declval<Connection&>()));
  return run<R>(fn, "BEGIN ISOLATION LEVEL SERIALIZABLE", true);
}

template <typename F>
auto Database::writeLocked(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
  using R = decltype(fn(std::declval<Connection&>()));
  return run<R>(fn, "BEGIN ISOLATION LEVEL READ COMMITTED", true);
}

template <typename F> auto Database::read(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
  using R = decltype(fn(std::declval<Connection&>()));
  return run<R>(fn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", false);
}

} // namespace wrendle::service::pg
