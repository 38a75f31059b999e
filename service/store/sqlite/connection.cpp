#include "service/store/sqlite/connection.hpp"

namespace wrendle::service::sqlite {
namespace {

[[noreturn]] void throwError(sqlite3* db, int code, std::string_view context) {
  throw SqliteError(code,
                    std::string(context) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}

} // namespace

Connection::Connection(const std::string& path, int flags, int busyTimeoutMs) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(rc, "open " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  exec("PRAGMA foreign_keys = ON");
}

Connection::~Connection() {
  for (auto& [sql, shelf] : cache_)
    for (sqlite3_stmt* stmt : shelf)
      sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

Connection::Taken Connection::take(std::string_view sql) const {
  auto it = cache_.find(sql);
  if (it == cache_.end() && cache_.size() < kMaxCached)
    it = cache_.emplace(std::string(sql), std::vector<sqlite3_stmt*>{}).first;
  std::vector<sqlite3_stmt*>* shelf = it == cache_.end() ? nullptr : &it->second;
  if (shelf && !shelf->empty()) {
    sqlite3_stmt* stmt = shelf->back();
    shelf->pop_back();
    return {stmt, shelf};
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    shelf ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
  if (rc != SQLITE_OK)
    throwError(db_, rc, "prepare");
  return {stmt, shelf};
}

void Connection::give(const Taken& taken) {
  sqlite3_reset(taken.stmt);
  sqlite3_clear_bindings(taken.stmt);
  if (taken.shelf)
    taken.shelf->push_back(taken.stmt);
  else
    sqlite3_finalize(taken.stmt);
}

void Connection::run(std::string_view sql) {
  Statement(*this, sql).run();
}

void Connection::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw SqliteError(rc, text);
  }
}

Statement::Statement(const Connection& db, std::string_view sql) : db_(db.handle()) {
  const auto taken = db.take(sql);
  stmt_ = taken.stmt;
  shelf_ = taken.shelf;
}

Statement::~Statement() {
  Connection::give({stmt_, shelf_});
}

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bindNull(index);
}

Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  throwError(db_, rc, "step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
           : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column))
    return std::nullopt;
  return text(column);
}

std::optional<int64_t> Statement::optionalInteger(int column) const {
  if (isNull(column))
    return std::nullopt;
  return integer(column);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

} // namespace wrendle::service::sqlite
