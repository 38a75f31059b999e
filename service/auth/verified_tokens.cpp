#include "service/auth/verified_tokens.hpp"

#include <mutex>

namespace wrendle::service {

std::optional<AccessClaims> VerifiedTokens::find(std::string_view token) const {
  std::shared_lock lock(mutex_);
  const auto it = tokens_.find(token);
  if (it == tokens_.end())
    return std::nullopt;
  return it->second;
}

void VerifiedTokens::remember(std::string_view token, AccessClaims claims, int64_t nowS) {
  std::unique_lock lock(mutex_);
  if (tokens_.size() >= capacity_) {
    std::erase_if(tokens_, [&](const auto& entry) { return entry.second.expiresAtS <= nowS; });
    if (tokens_.size() >= capacity_)
      tokens_.clear();
  }
  tokens_.insert_or_assign(std::string(token), std::move(claims));
}

} // namespace wrendle::service
