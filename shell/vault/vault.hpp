// The refresh-token vault: the one credential Wrendle keeps between launches, in the desktop's
// credential store (the Secret Service, through libsecret).
//
// Stored form, one item per instance:
//   | attribute | value                                                    |
//   |-----------|----------------------------------------------------------|
//   | service   | com.varnholme.wrendle.desktop                            |
//   | account   | the instance, unchanged ("production", "staging")        |
//   | secret    | the refresh token's UTF-8 bytes (content type text/plain) |
// Items of different instances are independent. Neither the instance nor the token is
// validated beyond what the store itself requires (UTF-8 attribute values).
//
// Native only: the page never reaches these functions (a secret readable by page script is
// readable by any script the page runs). The client core's session uses Vault, which keeps the
// calls in order on one lane.
#pragma once

#include "base/result.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/serial_executor.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace wrendle::shell::vault {

inline constexpr std::string_view kService = "com.varnholme.wrendle.desktop";

inline constexpr std::string_view kReadPrefix = "could not read the keychain:";
inline constexpr std::string_view kStorePrefix = "could not write to the keychain:";
inline constexpr std::string_view kClearPrefix = "could not clear the keychain:";

// Blocking calls, each one request to the credential store (tens of milliseconds; longer if the
// store asks the author to unlock it). Never call them on the GTK thread or the core's loop.

// The token, or nullopt when there is no item, or when the store cannot be used at all (no
// session bus, no Secret Service, a locked or missing collection): an unusable store reads as
// signed out. Other failures, and a secret that is not valid UTF-8, fail (ErrorKind::Io) with
// kReadPrefix, a space and the store's description.
Result<std::optional<std::string>> readRefreshToken(std::string_view instance);

// Creates or replaces the instance's item. Fails (Io) with kStorePrefix and the description.
Result<void> storeRefreshToken(std::string_view instance, std::string_view token);

// Deletes the instance's item; a missing item counts as cleared. Fails (Io) with kClearPrefix
// and the description.
Result<void> clearRefreshToken(std::string_view instance);

// The vault for the client core: every operation runs on one serial lane, so a store followed
// by a clear can never finish in the other order, whoever awaits first. Results resume on
// `loop`. Writes take no cancellation token: once issued they happen.
//
//   Result<void> stored = co_await vault.store("production", refreshToken);
class Vault {
public:
  // `loop` and `pool` must outlive the vault; destroying it waits for queued operations.
  Vault(runtime::EventLoop& loop, runtime::WorkerPool& pool);

  runtime::Pending<std::optional<std::string>> read(std::string instance,
                                                    runtime::CancellationToken token = {});
  runtime::Pending<void> store(std::string instance, std::string refreshToken);
  runtime::Pending<void> clear(std::string instance);

private:
  runtime::SerialExecutor lane_;
};

} // namespace wrendle::shell::vault
