// CredentialStore: the secrets the core keeps between launches, one per account, in the desktop's
// credential store: the session's refresh token (account: the instance) and the author's AI keys
// (account "ai-keys", client/ai/ai_settings.hpp). The shell implements it on its vault.
//
//   Result<std::optional<std::string>> token = co_await store.read("production");
//   Result<void> stored = co_await store.write("production", refreshToken);
//   Result<void> cleared = co_await store.clear("production");
//
// Accounts are independent ("production" and "staging" never see each other's secret).
// Operations take effect in the order they were called, whoever awaits first: a write followed
// by a clear can never finish in the other order. Writes and clears take no cancellation token:
// once called they happen.
//
// Failures are ErrorKind::Io with the store's own texts, which start with kReadFailed,
// kWriteFailed or kClearFailed, a space and the store's description. A store that cannot be
// used at all (no keyring, a locked collection) reads as empty rather than failing.
//
// Threads: call on the core's loop thread; tasks resume there. The secret is never logged.
#pragma once

#include "base/result.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/task.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace wrendle::client::ports {

inline constexpr std::string_view kReadFailed = "could not read the keychain:";
inline constexpr std::string_view kWriteFailed = "could not write to the keychain:";
inline constexpr std::string_view kClearFailed = "could not clear the keychain:";

class CredentialStore {
public:
  virtual ~CredentialStore() = default;

  // The account's secret, or nullopt when there is none.
  runtime::Task<std::optional<std::string>> read(std::string account,
                                                 runtime::CancellationToken token = {}) {
    return readImpl(std::move(account), std::move(token));
  }
  // Creates or replaces the account's secret.
  runtime::Task<void> write(std::string account, std::string secret) {
    return writeImpl(std::move(account), std::move(secret));
  }
  // Removes the account's secret; a missing one counts as cleared.
  runtime::Task<void> clear(std::string account) { return clearImpl(std::move(account)); }

private:
  virtual runtime::Task<std::optional<std::string>> readImpl(std::string account,
                                                             runtime::CancellationToken token) = 0;
  virtual runtime::Task<void> writeImpl(std::string account, std::string secret) = 0;
  virtual runtime::Task<void> clearImpl(std::string account) = 0;
};

} // namespace wrendle::client::ports
