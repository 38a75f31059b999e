// Access tokens whose signature and claims have already been checked, so that the bearer check
// of every request verifies an Ed25519 signature once per token instead of once per request.
// What a token says cannot change, so only those checks are kept: expiry, the session's end and
// the account's existence are still asked on every request.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace wrendle::service {

// The claims of a checked access token that the per-request checks read.
struct AccessClaims {
  std::string subject; // the account id
  std::string session; // the sign-in session (refresh-token family)
  int64_t expiresAtS = 0;
};

class VerifiedTokens {
public:
  // At most `capacity` tokens are kept; when full, the expired ones go, or else all of them
  // (the next request of each pays one signature check again).
  explicit VerifiedTokens(size_t capacity = 4096) : capacity_(capacity) {}

  std::optional<AccessClaims> find(std::string_view token) const;
  void remember(std::string_view token, AccessClaims claims, int64_t nowS);

private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  const size_t capacity_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, AccessClaims, Hash, std::equal_to<>> tokens_;
};

} // namespace wrendle::service
