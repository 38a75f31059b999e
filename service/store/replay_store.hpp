// Replayed creates: the answers kept under an Idempotency-Key.
#pragma once

#include "base/result.hpp"
#include "service/store/records.hpp"

#include <functional>

namespace wrendle::service {

class ReplayStore {
public:
  virtual ~ReplayStore() = default;

  // Runs `create` once per (account, key), inside the same transaction: a repeated key answers
  // the stored reply without running it again; a key reused for a different request
  // (`fingerprint`) is Invalid (409).
  virtual Result<StoredReply> runOnce(const std::string& accountId, const std::string& key,
                                      const std::string& fingerprint,
                                      const std::function<Result<StoredReply>()>& create) = 0;
};

} // namespace wrendle::service
