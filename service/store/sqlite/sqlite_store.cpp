#include "service/store/sqlite/sqlite_store.hpp"

#include "service/store/sqlite/schema.hpp"

namespace wrendle::service {

SqliteStore::SqliteStore(std::unique_ptr<sqlite::Database> db)
    : db_(std::move(db)), auth_(*db_), projects_(*db_), documents_(*db_), versions_(*db_),
      annotations_(*db_), trash_(*db_), replays_(*db_), chats_(*db_) {}

int SqliteStore::schemaVersion() {
  return static_cast<int>(sqlite::migrations().size());
}

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& file,
                                                       const Clock& clock, StoreSettings settings) {
  auto db = sqlite::Database::open(file, clock, settings);
  if (!db)
    return db.error();
  return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(*db)));
}

} // namespace wrendle::service
