#include "service/pg/pg.hpp"

#include <libpq-fe.h>

namespace wrendle::service::pg {
namespace {

std::string trimmedMessage(const char* message) {
  std::string m = message ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
    m.pop_back();
  return m;
}

// Throws for a result that is not a success; answers it otherwise.
pg_result* checked(pg_conn* conn, pg_result* result) {
  const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
    return result;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = trimmedMessage(result ? PQresultErrorMessage(result) : nullptr);
  if (message.empty())
    message = trimmedMessage(PQerrorMessage(conn));
  std::string sqlstate = state ? state : "";
  PQclear(result);
  throw PgError(std::move(sqlstate), "postgresql: " + message);
}

} // namespace

bool PgError::retryable() const {
  return sqlstate_ == "40001" || sqlstate_ == "40P01" || sqlstate_ == "23505";
}

Rows::Rows(pg_result* result) : result_(result) {}

Rows::~Rows() {
  PQclear(result_);
}

int Rows::size() const {
  return PQntuples(result_);
}

int64_t Rows::affected() const {
  const char* n = PQcmdTuples(result_);
  return n && *n ? std::stoll(n) : 0;
}

std::string Rows::text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column),
                     static_cast<size_t>(PQgetlength(result_, row, column)));
}

int64_t Rows::integer(int row, int column) const {
  if (isNull(row, column))
    return 0;
  const char* v = PQgetvalue(result_, row, column);
  // Booleans arrive as "t"/"f".
  if (*v == 't' || *v == 'f')
    return *v == 't';
  return std::stoll(v);
}

bool Rows::isNull(int row, int column) const {
  return PQgetisnull(result_, row, column) != 0;
}

std::optional<std::string> Rows::optionalText(int row, int column) const {
  if (isNull(row, column))
    return std::nullopt;
  return text(row, column);
}

std::optional<int64_t> Rows::optionalInteger(int row, int column) const {
  if (isNull(row, column))
    return std::nullopt;
  return integer(row, column);
}

Connection::Connection(const std::string& conninfo) {
  conn_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message names host and reason; the connection string (which may hold a password) is
    // never repeated.
    const std::string message = trimmedMessage(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw PgError("", "postgresql: could not connect: " + message);
  }
  PQclear(checked(conn_, PQexec(conn_, "SET client_min_messages = error")));
}

Connection::~Connection() {
  PQfinish(conn_);
}

Rows Connection::exec(std::string_view sql, std::initializer_list<Param> params) {
  return exec(sql, std::vector<Param>(params));
}

Rows Connection::exec(std::string_view sql, const std::vector<Param>& params) {
  std::string key(sql);
  auto it = prepared_.find(key);
  if (it == prepared_.end()) {
    std::string name = "s" + std::to_string(prepared_.size() + 1);
    PQclear(checked(conn_, PQprepare(conn_, name.c_str(), key.c_str(), 0, nullptr)));
    it = prepared_.emplace(std::move(key), std::move(name)).first;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params)
    values.push_back(p.value() ? p.value()->c_str() : nullptr);
  return Rows(
      checked(conn_, PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()),
                                    values.data(), nullptr, nullptr, 0)));
}

void Connection::script(const char* sql) {
  PQclear(checked(conn_, PQexec(conn_, sql)));
}

void Connection::rollbackQuietly() noexcept {
  PQclear(PQexec(conn_, "ROLLBACK"));
}

bool Connection::healthy() const {
  return PQstatus(conn_) == CONNECTION_OK;
}

void Connection::reset() {
  prepared_.clear();
  PQreset(conn_);
  if (PQstatus(conn_) == CONNECTION_OK)
    PQclear(PQexec(conn_, "SET client_min_messages = error"));
}

Pool::Pool(const std::string& conninfo, int size) {
  for (int i = 0; i < std::max(1, size); ++i)
    idle_.push_back(std::make_unique<Connection>(conninfo));
}

Pool::~Pool() = default;

Pool::Lease Pool::acquire() {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [&] { return !idle_.empty(); });
  auto c = std::move(idle_.back());
  idle_.pop_back();
  lock.unlock();
  if (!c->healthy())
    c->reset();
  return Lease(*this, std::move(c));
}

Pool::Lease::~Lease() {
  if (!c_)
    return;
  {
    std::lock_guard lock(pool_->mutex_);
    pool_->idle_.push_back(std::move(c_));
  }
  pool_->free_.notify_one();
}

} // namespace wrendle::service::pg
