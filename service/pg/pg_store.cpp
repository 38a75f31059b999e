#include "service/pg/pg_store.hpp"

namespace wrendle::service {

PgStore::PgStore(std::unique_ptr<pg::Database> db)
    : db_(std::move(db)), auth_(*db_), projects_(*db_), documents_(*db_), versions_(*db_),
      annotations_(*db_), trash_(*db_), replays_(*db_), chats_(*db_) {}

Result<std::unique_ptr<PgStore>> PgStore::open(const std::string& uri, const Clock& clock,
                                               int connections, StoreSettings settings) {
  auto db = pg::Database::open(uri, clock, settings, connections);
  if (!db)
    return db.error();
  return std::unique_ptr<PgStore>(new PgStore(std::move(*db)));
}

} // namespace wrendle::service
