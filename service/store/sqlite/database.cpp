#include "service/store/sqlite/database.hpp"

#include "service/crypto.hpp"
#include "service/store/sqlite/schema.hpp"

#include <algorithm>

namespace wrendle::service::sqlite {

void rollbackQuietly(Connection& c) {
  sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file,
                                                 const Clock& clock, StoreSettings settings) {
  if (!initCrypto())
    return Error::internal("libsodium could not be initialised");
  std::unique_ptr<Database> db(new Database(clock, settings));
  const auto steps = migrations();
  const int latest = static_cast<int>(steps.size());
  try {
    db->writer_ = std::make_unique<Connection>(
        file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        settings.busyTimeoutMs);
    auto& w = *db->writer_;
    w.exec("PRAGMA journal_mode = WAL");
    w.exec("PRAGMA synchronous = NORMAL");
    int version = 0;
    {
      Statement s(w, "PRAGMA user_version");
      s.step();
      version = static_cast<int>(s.integer(0));
    }
    if (version > latest)
      return Error::io(file.string() + " was written by a newer wrendle-service (schema " +
                       std::to_string(version) + ")");
    for (int v = version; v < latest; ++v) {
      w.exec("BEGIN IMMEDIATE");
      try {
        w.exec(steps[v].sql);
        w.exec(("PRAGMA user_version = " + std::to_string(steps[v].version)).c_str());
        w.exec("COMMIT");
      } catch (...) {
        rollbackQuietly(w);
        throw;
      }
    }
    for (int i = 0; i < std::max(1, settings.readerCount); ++i) {
      db->readers_.push_back(std::make_unique<Connection>(
          file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, settings.busyTimeoutMs));
      db->idleReaders_.push_back(db->readers_.back().get());
    }
  } catch (const SqliteError& e) {
    return Error::io(e.what());
  }
  return db;
}

} // namespace wrendle::service::sqlite
