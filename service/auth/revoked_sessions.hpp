// Which sign-in sessions (refresh-token families) have ended, as a cache over the database, so
// that the bearer check of every request asks no database. Several service processes can share
// one database: each reloads what the others revoked at most `reloadEveryMs` after its last look,
// and sees its own revocations at once. A family revoked longer ago than the longest access-token
// life is dropped, since every token it minted has expired by then.
#pragma once

#include "base/result.hpp"
#include "service/clock.hpp"
#include "service/store/auth_store.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace wrendle::service {

class RevokedSessions {
public:
  RevokedSessions(AuthStore& store, const Clock& clock, int64_t reloadEveryMs, int64_t keepMs)
      : store_(store), clock_(clock), reloadEveryMs_(reloadEveryMs), keepMs_(keepMs) {}

  // True when `family` has been revoked (here, or elsewhere before the latest reload). A failed
  // reload keeps what is known and tries again at the next request.
  bool revoked(const std::string& family);
  // Revokes `family` in the database (its refresh and connector tokens stop working) and here.
  Result<void> revoke(const std::string& family);
  // Notes a revocation the store has already made (a replayed code or refresh token).
  void remember(const std::string& family);

private:
  void reloadIfDue(int64_t nowMs);

  AuthStore& store_;
  const Clock& clock_;
  const int64_t reloadEveryMs_;
  const int64_t keepMs_;
  std::shared_mutex mutex_;
  std::unordered_map<std::string, int64_t> revokedAt_; // family -> when
  int64_t lastSeq_ = 0;                                // guarded by reloadMutex_
  std::mutex reloadMutex_;                             // one reload at a time
  std::atomic<int64_t> nextReloadMs_{0};
};

} // namespace wrendle::service
