// Replayed creates on the shared SQLite database (see database.hpp).
#pragma once

#include "service/store/replay_store.hpp"
#include "service/store/sqlite/database.hpp"

namespace wrendle::service {

class SqliteReplayStore final : public ReplayStore {
public:
  explicit SqliteReplayStore(sqlite::Database& db) : db_(db) {}

  Result<StoredReply> runOnce(const std::string& accountId, const std::string& key,
                              const std::string& fingerprint,
                              const std::function<Result<StoredReply>()>& create) override;

private:
  sqlite::Database& db_;
};

} // namespace wrendle::service
