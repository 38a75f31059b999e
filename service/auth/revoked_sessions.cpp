#include "service/auth/revoked_sessions.hpp"

namespace wrendle::service {

bool RevokedSessions::revoked(const std::string& family) {
  reloadIfDue(clock_.nowMs());
  std::shared_lock lock(mutex_);
  return revokedAt_.contains(family);
}

Result<void> RevokedSessions::revoke(const std::string& family) {
  if (auto done = store_.revokeFamily(family, clock_.nowMs() - keepMs_); !done)
    return done;
  remember(family);
  return {};
}

void RevokedSessions::remember(const std::string& family) {
  std::unique_lock lock(mutex_);
  revokedAt_.emplace(family, clock_.nowMs());
}

void RevokedSessions::reloadIfDue(int64_t nowMs) {
  if (nowMs < nextReloadMs_.load(std::memory_order_relaxed))
    return;
  // Requests that find a reload under way go on with what is known rather than wait for it.
  std::unique_lock reload(reloadMutex_, std::try_to_lock);
  if (!reload.owns_lock())
    return;
  auto fresh = store_.revokedFamiliesSince(lastSeq_);
  if (!fresh)
    return; // tried again at the next request
  std::unique_lock lock(mutex_);
  for (const auto& r : *fresh) {
    revokedAt_.emplace(r.family, r.revokedAt);
    lastSeq_ = std::max(lastSeq_, r.seq);
  }
  std::erase_if(revokedAt_, [&](const auto& entry) { return entry.second < nowMs - keepMs_; });
  nextReloadMs_.store(nowMs + reloadEveryMs_, std::memory_order_relaxed);
}

} // namespace wrendle::service
