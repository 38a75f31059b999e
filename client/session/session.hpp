// Session: which access token to send to the service, or that there is none. It signs the
// author in through the system browser (authorisation code with PKCE S256), keeps the access
// token in memory only and the refresh token in memory and in the credential store, refreshes
// shortly before expiry, restores from the credential store at start-up, and signs out.
// Tokens never leave the core: the page sees only whether the author is signed in.
//
// State, one per process:
//   | field          | meaning                                                        |
//   |----------------|----------------------------------------------------------------|
//   | access cache   | the last access token and its expiry (wall clock, ms)          |
//   | refresh token  | the current refresh token, or none                             |
//   | refresh flight | the one refresh all callers share                              |
//   | restore flight | the one restore all callers share                              |
//   | discovery      | the service's metadata once read; a failure is not remembered  |
//
// Rules:
//   - a cached access token is used while expiresAt - 60 s is later than now; a token answer
//     without `expires_in` lives 3,600 s;
//   - a refresh the provider refuses while the refresh token is unchanged ends the session
//     (memory and credential store cleared, "Your session has ended. Sign in again."); one
//     refused after the token was replaced (a sign-in meanwhile) changes nothing ("overtaken");
//   - a rotated refresh token replaces the old one in memory and in the credential store; an
//     answer without one, or with the same one, writes nothing;
//   - signOut also revokes the refresh token at the service when its metadata offers
//     `revocation_endpoint` (in the background: signing out never waits for the network).
//
// Log lines ("session: ...", Info) carry lengths and claims, never tokens.
//
// Failures: the messages of oauth.hpp and below; network failures keep their kinds (Offline,
// Tls, Timeout, Cancelled). Loop thread only.
#pragma once

#include "base/result.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/single_flight.hpp"
#include "base/runtime/task.hpp"
#include "client/ports/ports.hpp"
#include "client/session/oauth.hpp"
#include "client/session/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace wrendle::client::session {

inline constexpr std::int64_t kExpiryMarginMs = 60'000;
inline constexpr std::int64_t kDefaultLifetimeSeconds = 3'600;
// Discovery, token and userinfo answers are a few kilobytes; beyond this a body is not one of
// them, and is treated as unreadable rather than held in memory.
inline constexpr std::size_t kMaxAuthBodyBytes = 1u << 20;

inline constexpr std::string_view kNoSession = "No session";
inline constexpr std::string_view kSessionEnded = "Your session has ended. Sign in again.";
inline constexpr std::string_view kOvertaken =
    "This refresh was overtaken by another; the session is still good.";
inline constexpr std::string_view kNoRefreshToken =
    "The sign-in returned no refresh token, so it could not be remembered. `offline_access` is "
    "missing from the OAuth application's scopes.";
inline constexpr std::string_view kNoClientId =
    "This build has no OAuth client identifier, so it cannot sign in.";

class Session {
public:
  // The ports and the loop outlive the session.
  Session(runtime::EventLoop& loop, ports::Ports ports, SessionSettings settings);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A usable access token, or nullopt when there is no session at all. Fails with the
  // refresh's error when a refresh was needed and failed.
  runtime::Task<std::optional<std::string>> readAccessToken();
  // True when a stored refresh token produced an access token.
  runtime::Task<bool> restore();
  // The whole browser sign-in; resolves once signed in and remembered.
  runtime::Task<void> signIn();
  // Clears memory and the credential store (revoking at the service in the background).
  runtime::Task<void> signOut();
  // A new access token from the refresh token (single flight).
  runtime::Task<std::string> refreshAccessToken();
  // The signed-in author's profile, or nullopt (no session, no userinfo endpoint, a refusal).
  runtime::Task<std::optional<UserProfile>> fetchUserInfo();
  // The service's authorisation-server metadata (cached once read).
  runtime::Task<AuthorizationServerDocument> discover();

  // The token's claims for diagnostics, against the loop's wall clock.
  std::optional<TokenDescription> describeAccessToken(std::string_view token) const;

  // True while a refresh token is held.
  bool signedIn() const { return refreshToken_.has_value(); }
  const SessionSettings& settings() const { return settings_; }

  // Called on the loop whenever signedIn() may have changed.
  void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
  struct Cached {
    std::string accessToken;
    std::int64_t expiresAtMs = 0;
  };
  struct Fetched {
    int status = 0;
    std::string statusText;
    std::string body; // empty when unreadable or larger than kMaxAuthBodyBytes
  };

  static runtime::Task<AuthorizationServerDocument> discoverOnce(Session* self);
  static runtime::Task<std::string> refreshOnce(Session* self);
  static runtime::Task<bool> restoreOnce(Session* self);
  static runtime::Task<void> revoke(Session* self, std::string refreshToken);
  runtime::Task<TokenAnswer> authorize(std::string clientId);
  runtime::Task<Fetched> fetch(ports::HttpRequest request);
  runtime::Task<TokenAnswer> postToken(std::string endpoint, Params form, bool exchange);

  std::optional<std::string> usableCachedToken() const;
  void cache(const TokenAnswer& answer);
  void forget();
  void changed();
  std::int64_t nowMs() const;

  runtime::EventLoop& loop_;
  ports::Ports ports_;
  SessionSettings settings_;
  std::optional<Cached> cached_;
  std::optional<std::string> refreshToken_;
  std::optional<AuthorizationServerDocument> discovered_;
  std::function<void()> listener_;
  runtime::SingleFlight<std::string> refreshFlight_;
  runtime::SingleFlight<bool> restoreFlight_;
  runtime::SingleFlight<AuthorizationServerDocument> discoveryFlight_;
  runtime::TaskScope background_{"session"};
};

} // namespace wrendle::client::session
