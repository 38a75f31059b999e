// A thin RAII layer over libpq for the PostgreSQL store. Every value travels as a bound
// parameter of a prepared statement (never spliced into SQL text). Failures throw PgError with
// the server's SQLSTATE; the store catches it at its transaction boundary, so nothing outside
// service/pg/ sees an exception from here.
//
// Threads: a Connection belongs to one thread at a time; the Pool hands them out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace wrendle::service::pg {

class PgError : public std::runtime_error {
public:
  PgError(std::string sqlstate, const std::string& what)
      : std::runtime_error(what), sqlstate_(std::move(sqlstate)) {}
  // Five characters ("40001"), or empty when the failure did not come from the server
  // (a lost connection).
  const std::string& sqlstate() const { return sqlstate_; }
  // True for failures that running the whole transaction again can cure: serialization
  // failures, deadlocks, and unique violations between two concurrent inserts.
  bool retryable() const;
  // True when the connection itself is gone and must be reopened.
  bool connectionLost() const { return sqlstate_.empty() || sqlstate_.starts_with("08"); }

private:
  std::string sqlstate_;
};

// One bound parameter: text, or NULL. Integers travel as their decimal text, which the server
// reads into the column's type.
class Param {
public:
  Param(std::nullopt_t) {}
  Param(std::string_view v) : value_(std::string(v)) {}
  Param(const std::string& v) : value_(v) {}
  Param(const char* v) : value_(std::string(v)) {}
  Param(long v) : value_(std::to_string(v)) {}
  Param(long long v) : value_(std::to_string(v)) {}
  Param(int v) : value_(std::to_string(v)) {}
  Param(bool v) : value_(v ? "1" : "0") {}
  Param(const std::optional<std::string>& v) : value_(v) {}
  Param(const std::optional<int64_t>& v) {
    if (v)
      value_ = std::to_string(*v);
  }
  const std::optional<std::string>& value() const { return value_; }

private:
  std::optional<std::string> value_;
};

// The rows (or the count) one statement answered.
class Rows {
public:
  explicit Rows(pg_result* result);
  ~Rows();
  Rows(Rows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  Rows& operator=(Rows&&) = delete;

  int size() const;
  bool empty() const { return size() == 0; }
  // Rows an INSERT, UPDATE or DELETE touched.
  int64_t affected() const;

  std::string text(int row, int column) const;
  int64_t integer(int row, int column) const;
  bool isNull(int row, int column) const;
  std::optional<std::string> optionalText(int row, int column) const;
  std::optional<int64_t> optionalInteger(int row, int column) const;

private:
  pg_result* result_;
};

class Connection {
public:
  // Connects with a libpq connection string or postgresql:// URI.
  explicit Connection(const std::string& conninfo);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs `sql` with `params` bound to $1, $2, ...; the statement is prepared on first use and
  // kept for the life of the connection.
  Rows exec(std::string_view sql, std::initializer_list<Param> params = {});
  Rows exec(std::string_view sql, const std::vector<Param>& params);
  // Runs SQL text without parameters (transaction control, the schema). Several statements may
  // be given at once.
  void script(const char* sql);
  // Ends the open transaction, if any; never throws (used on the way out of a failure).
  void rollbackQuietly() noexcept;
  // True when the connection still works.
  bool healthy() const;
  // Reopens a lost connection; prepared statements go with the old one.
  void reset();

private:
  pg_conn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_; // SQL text -> statement name
};

// A fixed set of connections to one database; acquire() waits while all are in use.
class Pool {
public:
  Pool(const std::string& conninfo, int size);
  ~Pool();

  class Lease {
  public:
    Lease(Pool& pool, std::unique_ptr<Connection> c) : pool_(&pool), c_(std::move(c)) {}
    Lease(Lease&& other) noexcept = default;
    ~Lease();
    Connection& operator*() const { return *c_; }
    Connection* operator->() const { return c_.get(); }

  private:
    Pool* pool_;
    std::unique_ptr<Connection> c_;
  };
  Lease acquire();

private:
  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace wrendle::service::pg
