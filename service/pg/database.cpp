#include "service/pg/database.hpp"

#include "service/crypto.hpp"
#include "service/pg/schema.hpp"

namespace wrendle::service::pg {

thread_local Database::Joined Database::joined_;

namespace {
// Serialises the migrations of processes starting together (any fixed number will do; this one
// spells "wrendle"). A session lock, released when the migrating session ends.
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(33621302197906533)";
} // namespace

Result<std::unique_ptr<Database>> Database::open(const std::string& uri, const Clock& clock,
                                                 StoreSettings settings, int poolSize) {
  if (!initCrypto())
    return Error::internal("libsodium could not be initialised");
  std::unique_ptr<Database> db;
  try {
    db.reset(new Database(clock, settings, uri, poolSize));
  } catch (const PgError& e) {
    return Error::io(e.what());
  }
  if (auto migrated = db->migrate(uri); !migrated)
    return migrated.error();
  return db;
}

Result<void> Database::migrate(const std::string& uri) {
  const auto all = migrations();
  const int known = static_cast<int>(all.size());
  try {
    // A session of its own holding the lock for the whole check, and transactions that read
    // what was committed up to now: a process that waited for the lock sees what the one before
    // it applied. (A snapshot taken before the lock was granted would not.)
    Connection c(uri);
    c.exec(kMigrationLock);
    c.script("BEGIN ISOLATION LEVEL READ COMMITTED");
    c.script("CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY,"
             " applied_at BIGINT NOT NULL)");
    const int version = static_cast<int>(
        c.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").integer(0, 0));
    if (version > known) {
      c.rollbackQuietly();
      return Error::io("the database was written by a newer wrendle-service (schema " +
                       std::to_string(version) + ")");
    }
    for (int v = version; v < known; ++v) {
      c.script(all[v].sql);
      c.exec("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
             {all[v].version, nowMs()});
    }
    c.script("COMMIT");
    return {}; // closing the session releases the lock
  } catch (const PgError& e) {
    return Error::io(e.what());
  }
}

} // namespace wrendle::service::pg
