#include "service/store/sqlite/replay_store.hpp"

#include "service/store/sqlite/rows.hpp"

namespace wrendle::service {

using sqlite::Connection;
using sqlite::Statement;

Result<StoredReply> SqliteReplayStore::runOnce(const std::string& accountId, const std::string& key,
                                               const std::string& fingerprint,
                                               const std::function<Result<StoredReply>()>& create) {
  return db_.write([&](Connection& c) -> Result<StoredReply> {
    const int64_t now = db_.nowMs();
    Statement sweep(c, "DELETE FROM idempotency_keys WHERE created_at < ?1");
    sweep.bind(1, now - db_.settings().idempotencyRetentionMs).run();
    Statement s(c, "SELECT fingerprint, status, body FROM idempotency_keys"
                   " WHERE account_id = ?1 AND key = ?2");
    s.bind(1, accountId).bind(2, key);
    if (s.step()) {
      if (s.text(0) != fingerprint)
        return Error{ErrorKind::Invalid, "This Idempotency-Key was used for another request", 409};
      return StoredReply{static_cast<int>(s.integer(1)), s.text(2)};
    }
    auto reply = create();
    if (!reply)
      return reply;
    Statement insert(c, "INSERT INTO idempotency_keys (account_id, key, fingerprint, status, body,"
                        " created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, accountId).bind(2, key).bind(3, fingerprint).bind(4, int64_t{reply->status});
    insert.bind(5, reply->body).bind(6, now).run();
    return reply;
  });
}

} // namespace wrendle::service
