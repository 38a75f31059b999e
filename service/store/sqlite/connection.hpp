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
  int64_t changes() const { return sqlite3_changes64(db_); }

private:
  sqlite3* db_ = nullptr;
};

class Statement {
public:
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
};

} // namespace wrendle::service::sqlite
