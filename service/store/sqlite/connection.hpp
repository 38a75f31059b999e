// A thin RAII layer over SQLite's C API for the store. Failures throw SqliteError; the store
// catches it at its transaction boundary (SqliteDatabase), rolls back and answers an Error, so none
// of the store classes see an exception from here.
#pragma once

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wrendle::service::sqlite {

class SqliteError : public std::runtime_error {
public:
  SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

class Connection {
public:
  // Opens `path` with `flags` (SQLITE_OPEN_*), sets the busy timeout and turns on foreign keys.
  Connection(const std::string& path, int flags, int busyTimeoutMs);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  void exec(const char* sql);
  // Runs one statement without parameters or rows (BEGIN, COMMIT) from the statement cache.
  void run(std::string_view sql);
  int64_t changes() const { return sqlite3_changes64(db_); }

private:
  friend class Statement;
  // Prepared statements are kept per connection and handed out by their SQL text, so a request
  // pays SQLite's parser and planner only the first time a connection runs a statement. A
  // statement in use is taken out of the cache; a second user of the same text gets a fresh one.
  struct Taken {
    sqlite3_stmt* stmt;
    std::vector<sqlite3_stmt*>* shelf; // where it goes back; null: finalized after use
  };
  Taken take(std::string_view sql) const;
  static void give(const Taken& taken);

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  sqlite3* db_ = nullptr;
  // The distinct statement texts the stores run are a few dozen; this bound only guards against
  // a text built from data, whose statements are then finalized instead of kept.
  static constexpr size_t kMaxCached = 256;
  mutable std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>>
      cache_;
};

class Statement {
public:
  // A statement of `db` for `sql`, from the connection's cache when it holds one; it goes back,
  // reset and unbound, when this object ends.
  Statement(const Connection& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds by 1-based index; returns *this so binds chain.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<int64_t>& value);
  Statement& bindNull(int index);

  // True while a row is available.
  bool step();
  // Steps a statement that returns no rows.
  void run();
  void reset();

  int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::optional<int64_t> optionalInteger(int column) const;
  bool isNull(int column) const;

private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<sqlite3_stmt*>* shelf_ = nullptr;
};

} // namespace wrendle::service::sqlite
