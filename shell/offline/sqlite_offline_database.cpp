#include "shell/offline/sqlite_offline_database.hpp"

#include "base/log.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <glib.h>
#include <iterator>
#include <set>
#include <sqlite3.h>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace wrendle::shell::offline {

namespace {

namespace fs = std::filesystem;

struct Migration {
  int version; // user_version once it has run
  const char* sql;
};

// The header's table, in order; migration i has version i + 1.
constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE projects (account TEXT NOT NULL, key TEXT NOT NULL, json TEXT NOT NULL,
                       PRIMARY KEY (account, key)) WITHOUT ROWID;
CREATE TABLE pending_saves (account TEXT NOT NULL, key TEXT NOT NULL, json TEXT NOT NULL,
                            PRIMARY KEY (account, key)) WITHOUT ROWID;
CREATE TABLE tree_ops (key INTEGER PRIMARY KEY AUTOINCREMENT, account TEXT NOT NULL,
                       json TEXT NOT NULL);
CREATE INDEX tree_ops_by_account ON tree_ops (account, key);
CREATE TABLE journal (seq INTEGER PRIMARY KEY AUTOINCREMENT, account TEXT NOT NULL,
                      json TEXT NOT NULL);
CREATE INDEX journal_by_account ON journal (account, seq);
PRAGMA application_id = 1467114604;
)sql"},
    {2, R"sql(
CREATE TABLE editor_snapshots (account TEXT NOT NULL, key TEXT NOT NULL, json TEXT NOT NULL,
                               PRIMARY KEY (account, key)) WITHOUT ROWID;
)sql"},
};
static_assert(kOfflineApplicationId == 1467114604);

constexpr int kLatestVersion = static_cast<int>(std::size(kMigrations));
const std::set<std::string, std::less<>> kOurTables = {"editor_snapshots", "journal",
                                                       "pending_saves", "projects", "tree_ops"};
// Another process holding the file (a second copy of the app is refused by the instance lock,
// but a backup tool may read it) is waited for this long.
constexpr int kBusyTimeoutMs = 5000;

// A failed SQLite call inside the lane's work; answered as ErrorKind::Io at its boundary.
struct SqlFailure {
  int code; // extended result code
  std::string message;
};

// A file SQLite cannot read as a database, or whose pages are damaged.
bool damaged(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

[[noreturn]] void raise(sqlite3* db, int code, std::string_view doing) {
  throw SqlFailure{code, std::string(doing) + ": " + sqlite3_errmsg(db)};
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw SqlFailure{sqlite3_extended_errcode(db), std::move(text)};
  }
}

// One prepared statement: bind its parameters in order with `with`, then step it.
class Query {
public:
  Query(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc =
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
      raise(db, rc, "prepare");
    }
  }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  template <typename... Values> Query& with(const Values&... values) {
    int index = 0;
    (put(++index, values), ...);
    return *this;
  }
  // True while a row is there to read.
  bool row() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      return true;
    }
    if (rc != SQLITE_DONE) {
      raise(db_, sqlite3_extended_errcode(db_), "step");
    }
    return false;
  }
  void finish() {
    while (row()) {
    }
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return bytes != nullptr
               ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
               : std::string();
  }

private:
  void put(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void put(int index, std::string_view value) {
    sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::int64_t pragmaNumber(sqlite3* db, const char* pragma) {
  Query q(db, pragma);
  return q.row() ? q.integer(0) : 0;
}

bool walTaken(sqlite3* db) {
  Query mode(db, "PRAGMA journal_mode = WAL");
  return mode.row() && mode.text(0) == "wal";
}

// Names are constants of ours, never input.
std::string_view tableName(cp::OfflineTable table) {
  switch (table) {
  case cp::OfflineTable::Projects:
    return "projects";
  case cp::OfflineTable::EditorSnapshots:
    return "editor_snapshots";
  case cp::OfflineTable::PendingSaves:
    break;
  }
  return "pending_saves";
}

// The UTC time for a moved-aside file's name: 20261216T190805Z.
std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// The file's own tables (not SQLite's).
std::vector<std::string> tableNames(sqlite3* db) {
  Query names(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                  "name NOT GLOB 'sqlite_*' ORDER BY name");
  std::vector<std::string> tables;
  while (names.row()) {
    tables.push_back(names.text(0));
  }
  return tables;
}

// What an opened file turned out to be.
struct Verdict {
  enum Kind { Usable, Corrupt, Foreign } kind = Usable;
  std::string why;
};

// Reads the file's marks. Throws SqlFailure for failures other than a damaged file.
Verdict inspect(sqlite3* db) {
  std::int64_t applicationId = 0;
  std::int64_t version = 0;
  std::vector<std::string> tables;
  try {
    applicationId = pragmaNumber(db, "PRAGMA application_id");
    version = pragmaNumber(db, "PRAGMA user_version");
    tables = tableNames(db);
  } catch (const SqlFailure& failure) {
    if (damaged(failure.code)) {
      return {Verdict::Corrupt, failure.message};
    }
    throw;
  }
  if (applicationId == 0 && version == 0 && tables.empty()) {
    return {}; // a new, empty file
  }
  if (applicationId != kOfflineApplicationId) {
    return {Verdict::Foreign, "application id " + std::to_string(applicationId)};
  }
  if (version > kLatestVersion) {
    return {Verdict::Foreign, "schema " + std::to_string(version) + " is newer than this build's " +
                                  std::to_string(kLatestVersion)};
  }
  for (const std::string& table : tables) {
    if (!kOurTables.contains(table)) {
      return {Verdict::Foreign, "unknown table " + table};
    }
  }
  return {};
}

void migrate(sqlite3* db) {
  const std::int64_t from = pragmaNumber(db, "PRAGMA user_version");
  for (std::int64_t v = from; v < kLatestVersion; ++v) {
    const Migration& step = kMigrations[v];
    exec(db, "BEGIN IMMEDIATE");
    try {
      exec(db, step.sql);
      exec(db, ("PRAGMA user_version = " + std::to_string(step.version)).c_str());
      exec(db, "COMMIT");
    } catch (const SqlFailure&) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

} // namespace

struct SqliteOfflineDatabase::Store {
  std::string dir;
  std::string path;
  sqlite3* db = nullptr;

  ~Store() { close(); }

  void close() {
    sqlite3_close_v2(db);
    db = nullptr;
  }

  // Runs `fn(db)` on an open, checked connection; any SQLite failure rolls back, closes the
  // connection (the next call opens afresh) and answers Io; a damaged file is moved aside.
  template <typename F> auto attempt(F fn) -> Result<decltype(fn(db))> {
    if (Result<void> opened = open(); !opened.ok()) {
      return std::move(opened).error();
    }
    try {
      return fn(db);
    } catch (const SqlFailure& failure) {
      if (sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      close();
      if (damaged(failure.code)) {
        moveAside("corrupt", failure.message);
      }
      return Error::io("the device store failed (" + path + "): " + failure.message);
    }
  }

  Result<void> open() {
    if (db != nullptr) {
      return {};
    }
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
      return Error::io("could not create " + dir + ": " + std::strerror(errno));
    }
    try {
      Verdict verdict = openOnce();
      if (verdict.kind == Verdict::Usable) {
        return {};
      }
      moveAside(verdict.kind == Verdict::Corrupt ? "corrupt" : "foreign", verdict.why);
      verdict = openOnce();
      if (verdict.kind != Verdict::Usable) {
        close();
        return Error::io("a fresh device store at " + path + " is not usable: " + verdict.why);
      }
      return {};
    } catch (const SqlFailure& failure) {
      close();
      return Error::io("could not open the device store " + path + ": " + failure.message);
    }
  }

  // Opens the file and, when it is ours (or new), brings it up to date. A file that is not
  // usable is closed again and answered with the reason.
  Verdict openOnce() {
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      close();
      throw SqlFailure{rc, std::move(why)};
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    Verdict verdict = inspect(db);
    if (verdict.kind != Verdict::Usable) {
      close();
      return verdict;
    }
    try {
      if (!walTaken(db)) {
        throw SqlFailure{SQLITE_ERROR, "the file does not take write-ahead logging"};
      }
      exec(db, "PRAGMA synchronous = FULL");
      migrate(db);
      // Ours and up to date, yet a table is gone: damaged; every call would fail on it.
      if (tableNames(db).size() != kOurTables.size()) {
        close();
        return {Verdict::Corrupt, "a table of the store is missing"};
      }
    } catch (const SqlFailure& failure) {
      if (!damaged(failure.code)) {
        throw;
      }
      close();
      return {Verdict::Corrupt, failure.message};
    }
    return {};
  }

  // Renames the file (and its -wal and -shm) out of the way; it is never deleted.
  void moveAside(std::string_view label, const std::string& why) {
    std::string aside = path + "." + std::string(label) + "-" + utcStamp();
    std::error_code probe;
    for (int n = 2; fs::exists(aside, probe) && n < 100; ++n) {
      aside = path + "." + std::string(label) + "-" + utcStamp() + "-" + std::to_string(n);
    }
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
      log::error("offline", "the device store " + path + " is not usable (" + why +
                                ") and could not be moved aside: " + ec.message());
      return;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
      std::error_code ignored;
      if (fs::exists(path + suffix, ignored)) {
        fs::rename(path + suffix, aside + suffix, ignored);
      }
    }
    log::error("offline", "the device store " + path + " is not usable (" + why +
                              "); moved aside to " + aside + " and a fresh one made");
  }
};

namespace {

using Store = SqliteOfflineDatabase::Store;

std::optional<std::int64_t> applyBatch(sqlite3* db, const std::string& account,
                                       const cp::OfflineBatch& batch) {
  exec(db, "BEGIN IMMEDIATE");
  for (const auto& record : batch.records) {
    const std::string table(tableName(record.table));
    if (record.json) {
      Query(db, "INSERT INTO " + table +
                    " (account, key, json) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (account, key) DO UPDATE SET json = excluded.json")
          .with(account, record.key, *record.json)
          .finish();
    } else {
      Query(db, "DELETE FROM " + table + " WHERE account = ?1 AND key = ?2")
          .with(account, record.key)
          .finish();
    }
  }
  for (const auto& op : batch.replaceOps) {
    Query(db, "UPDATE tree_ops SET json = ?1 WHERE key = ?2 AND account = ?3")
        .with(op.json, op.key, account)
        .finish();
  }
  for (const std::int64_t key : batch.deleteOps) {
    Query(db, "DELETE FROM tree_ops WHERE key = ?1 AND account = ?2").with(key, account).finish();
  }
  std::optional<std::int64_t> appended;
  if (batch.appendOp) {
    Query(db, "INSERT INTO tree_ops (account, json) VALUES (?1, ?2)")
        .with(account, *batch.appendOp)
        .finish();
    appended = sqlite3_last_insert_rowid(db);
  }
  if (!batch.journal.empty()) {
    for (const std::string& entry : batch.journal) {
      Query(db, "INSERT INTO journal (account, json) VALUES (?1, ?2)")
          .with(account, entry)
          .finish();
    }
    Query(db, "DELETE FROM journal WHERE account = ?1 AND seq <= (SELECT seq FROM journal WHERE "
              "account = ?1 ORDER BY seq DESC LIMIT 1 OFFSET ?2)")
        .with(account, static_cast<std::int64_t>(cp::kJournalEntries))
        .finish();
  }
  exec(db, "COMMIT");
  return appended;
}

// key, json rows of one account, in key order.
template <typename Row>
std::vector<Row> keyedRows(sqlite3* db, const std::string& sql, const std::string& account) {
  Query q(db, sql);
  q.with(account);
  std::vector<Row> rows;
  while (q.row()) {
    if constexpr (std::is_same_v<Row, cp::QueuedTreeOp>) {
      rows.push_back({q.integer(0), q.text(1)});
    } else {
      rows.push_back({q.text(0), q.text(1)});
    }
  }
  return rows;
}

} // namespace

SqliteOfflineDatabase::SqliteOfflineDatabase(runtime::EventLoop& loop, runtime::WorkerPool& pool,
                                             std::string dataDir)
    : path_(dataDir + "/" + kOfflineFileName), store_(std::make_shared<Store>()),
      lane_(loop, pool, "offline-db") {
  store_->dir = std::move(dataDir);
  store_->path = path_;
}

SqliteOfflineDatabase::~SqliteOfflineDatabase() = default;

runtime::Task<std::optional<std::string>>
SqliteOfflineDatabase::readImpl(std::string account, cp::OfflineTable table, std::string key) {
  auto read = [store = store_, account = std::move(account), table, key = std::move(key)] {
    return store->attempt([&](sqlite3* db) -> std::optional<std::string> {
      Query q(db, "SELECT json FROM " + std::string(tableName(table)) +
                      " WHERE account = ?1 AND key = ?2");
      q.with(account, key);
      return q.row() ? std::optional<std::string>(q.text(0)) : std::nullopt;
    });
  };
  Result<std::optional<std::string>> found = co_await lane_.run(std::move(read));
  co_return found;
}

runtime::Task<std::vector<cp::KeyedRecord>>
SqliteOfflineDatabase::listImpl(std::string account, cp::OfflineTable table) {
  auto list = [store = store_, account = std::move(account), table] {
    return store->attempt([&](sqlite3* db) {
      return keyedRows<cp::KeyedRecord>(db,
                                        "SELECT key, json FROM " + std::string(tableName(table)) +
                                            " WHERE account = ?1 ORDER BY key",
                                        account);
    });
  };
  Result<std::vector<cp::KeyedRecord>> rows = co_await lane_.run(std::move(list));
  co_return rows;
}

runtime::Task<std::vector<cp::QueuedTreeOp>>
SqliteOfflineDatabase::listTreeOpsImpl(std::string account) {
  auto list = [store = store_, account = std::move(account)] {
    return store->attempt([&](sqlite3* db) {
      return keyedRows<cp::QueuedTreeOp>(
          db, "SELECT key, json FROM tree_ops WHERE account = ?1 ORDER BY key", account);
    });
  };
  Result<std::vector<cp::QueuedTreeOp>> ops = co_await lane_.run(std::move(list));
  co_return ops;
}

runtime::Task<std::vector<std::string>>
SqliteOfflineDatabase::readJournalImpl(std::string account) {
  auto read = [store = store_, account = std::move(account)] {
    return store->attempt([&](sqlite3* db) {
      Query q(db, "SELECT json FROM journal WHERE account = ?1 ORDER BY seq");
      q.with(account);
      std::vector<std::string> entries;
      while (q.row()) {
        entries.push_back(q.text(0));
      }
      return entries;
    });
  };
  Result<std::vector<std::string>> entries = co_await lane_.run(std::move(read));
  co_return entries;
}

runtime::Task<std::optional<std::int64_t>>
SqliteOfflineDatabase::writeImpl(std::string account, cp::OfflineBatch batch) {
  auto write = [store = store_, account = std::move(account), batch = std::move(batch)] {
    return store->attempt([&](sqlite3* db) { return applyBatch(db, account, batch); });
  };
  Result<std::optional<std::int64_t>> key = co_await lane_.run(std::move(write));
  co_return key;
}

} // namespace wrendle::shell::offline
