// Replayed creates on the shared PostgreSQL database (see database.hpp).
#include "service/pg/pg_store.hpp"
#include "service/pg/rows.hpp"

namespace wrendle::service {

using pg::Connection;
using pg::Rows;

Result<StoredReply> PgReplayStore::runOnce(const std::string& accountId, const std::string& key,
                                           const std::string& fingerprint,
                                           const std::function<Result<StoredReply>()>& create) {
  return db_.write([&](Connection& c) -> Result<StoredReply> {
    const int64_t now = db_.nowMs();
    c.exec("DELETE FROM idempotency_keys WHERE created_at < $1",
           {now - db_.settings().idempotencyRetentionMs});
    const Rows r = c.exec("SELECT fingerprint, status, body FROM idempotency_keys"
                          " WHERE account_id = $1 AND key = $2",
                          {accountId, key});
    if (!r.empty()) {
      if (r.text(0, 0) != fingerprint)
        return Error{ErrorKind::Invalid, "This Idempotency-Key was used for another request", 409};
      return StoredReply{static_cast<int>(r.integer(0, 1)), r.text(0, 2)};
    }
    // The create joins this transaction; a second process replaying the same key at the same
    // moment collides on the key, runs again, and answers the reply stored here.
    auto reply = create();
    if (!reply)
      return reply;
    c.exec("INSERT INTO idempotency_keys (account_id, key, fingerprint, status, body,"
           " created_at) VALUES ($1, $2, $3, $4, $5, $6)",
           {accountId, key, fingerprint, reply->status, reply->body, now});
    return reply;
  });
}

} // namespace wrendle::service
