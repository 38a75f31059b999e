// The authorisation server: discovery documents, the sign-in and first-run pages, the token
// endpoint (authorization_code with PKCE S256, refresh_token with rotation), revocation,
// userinfo, and the bearer checks of /api/v1/ and of the connector.
//
// A sign-in starts a session (a refresh-token family, `sid` in its access tokens). Ending the
// session — sign-out through the revocation endpoint, a replayed code, a replayed refresh token —
// refuses its refresh tokens, its access tokens and the connector token minted under it.
//
// Sign-in form fields (POST /oauth/authorize, application/x-www-form-urlencoded):
//   csrf         the value of the `wrendle_csrf` cookie the page set (double submit)
//   action       "signin" or "setup" (first run: creates the first account)
//   email, password, and for setup also name
//   response_type, client_id, redirect_uri, scope, state, nonce, code_challenge,
//   code_challenge_method    the authorisation request, carried through hidden fields
#pragma once

#include "base/result.hpp"
#include "service/auth/revoked_sessions.hpp"
#include "service/auth/verified_tokens.hpp"
#include "service/clock.hpp"
#include "service/crypto.hpp"
#include "service/store/auth_store.hpp"

#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::service {

struct ServiceConfig;

// Header `typ` of the two kinds of signed token; each verifies only as its own kind.
inline constexpr std::string_view kAccessTokenType = "at+jwt";
inline constexpr std::string_view kIdTokenType = "JWT";
inline constexpr std::string_view kConnectorTokenPrefix = "wct_";
// A connector token works for 30 days, and never past the end of the session that minted it.
inline constexpr int64_t kConnectorTokenTtlMs = 30 * 86'400'000LL;
// A refresh token presented again this soon after its rotation, while its successor is unused,
// is a retry whose answer was lost: it gets that answer again instead of ending the session.
inline constexpr int64_t kRefreshRetryGraceMs = 10'000;
// How soon a revocation made by another process over the same database is honoured here.
inline constexpr int64_t kRevocationReloadMs = 1'000;

// Who a bearer access token speaks for: the account and the session it was issued in.
struct Session {
  Account account;
  std::string family;
};

// Sign-in attempts per key (an address, or an address and an email) in a sliding window. An
// attempt is reserved before the password is checked, under the lock, so parallel guesses cannot
// all slip past the count; it stays counted as a failure unless given back. After `freeAttempts`
// in the window each further attempt waits: `firstWaitMs` after the latest, doubling with every
// attempt, at most the window. The wait falls on that key only, so guesses at someone's email
// from elsewhere do not lock its owner out.
class AttemptLimiter {
public:
  AttemptLimiter(int freeAttempts, int64_t windowMs, int64_t firstWaitMs)
      : free_(freeAttempts), windowMs_(windowMs), firstWaitMs_(firstWaitMs) {}
  // 0 when the attempt may go ahead (it is then counted), else the milliseconds still to wait.
  int64_t reserve(const std::string& key, int64_t nowMs);
  // The attempt reserved at `reservedAtMs` succeeded: it no longer counts.
  void giveBack(const std::string& key, int64_t reservedAtMs);
  // Drops every attempt of `key`.
  void forget(const std::string& key);

private:
  void sweep(int64_t nowMs); // drops keys whose attempts all left the window

  std::mutex mutex_;
  std::map<std::string, std::vector<int64_t>> attempts_;
  int free_;
  int64_t windowMs_;
  int64_t firstWaitMs_;
  size_t reservationsSinceSweep_ = 0;
};

class OAuthServer {
public:
  OAuthServer(const ServiceConfig& config, AuthStore& store, const TokenSigner& signer,
              const Clock& clock);
  void install(httplib::Server& server);

  // The account behind the request's bearer access token (scheme matched in any case). Refused
  // (401) without credentials, Invalid (401) for a token that is bad, expired or revoked.
  Result<Account> authenticate(const httplib::Request& req);
  Result<Session> authenticateSession(const httplib::Request& req);
  // Answers a failed authenticate() with its 401 and the Bearer challenge.
  static void sendUnauthorised(httplib::Response& res, const Error& error);

  // A new connector token for the account, bound to its session `family` (replacing the
  // account's previous one); Refused when that session has ended.
  Result<std::string> mintConnectorToken(const std::string& accountId, const std::string& family);
  // The account behind a connector token that has not expired and whose session is live.
  Result<Account> authenticateConnector(const httplib::Request& req);

  // True when `redirectUri` is registered (loopback ones on any port).
  bool redirectAllowed(const std::string& redirectUri) const;

private:
  void authorizePage(const httplib::Request& req, httplib::Response& res);
  void authorizeSubmit(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  void exchangeCode(const httplib::Params& form, httplib::Response& res);
  void rotateRefresh(const httplib::Params& form, httplib::Response& res);
  void revoke(const httplib::Request& req, httplib::Response& res);
  void userinfo(const httplib::Request& req, httplib::Response& res);
  nlohmann::json discovery(bool openid) const;
  // The signature, type and claims of an access token, as issued by this service.
  Result<AccessClaims> checkAccessToken(std::string_view token) const;
  // The sign-in form's two actions; a refusal carries the page's status and message.
  Result<Account> checkPassword(const std::string& address, const std::string& email,
                                const std::string& password);
  Result<Account> setUpFirstAccount(const std::string& address, std::string email, std::string name,
                                    const std::string& password);
  // The hash an unknown email's password is checked against, so that the answer takes as long
  // as for a known one; made on first use.
  const std::string& dummyHash();
  struct TokenGrant {
    std::string accountId;
    std::string scope;
    std::string family;
    std::optional<std::string> refreshToken;
    std::optional<std::string> nonce; // set on a code exchange: an ID token goes with `openid`
  };
  nlohmann::json issueTokens(const TokenGrant& grant);

  const ServiceConfig& config_;
  AuthStore& store_;
  const TokenSigner& signer_;
  const Clock& clock_;
  AttemptLimiter byAddressAndEmail_;
  AttemptLimiter byAddress_;
  AttemptLimiter setupByAddress_;
  RevokedSessions revoked_;
  VerifiedTokens verifiedTokens_;
  std::once_flag dummyHashOnce_;
  std::string dummyHash_;
};

} // namespace wrendle::service
