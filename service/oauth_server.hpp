// The authorisation server: discovery documents, the sign-in and first-run pages, the token
// endpoint (authorization_code with PKCE S256, refresh_token with rotation), userinfo, and the
// bearer check every /api/v1/ request goes through.
//
// Sign-in form fields (POST /oauth/authorize, application/x-www-form-urlencoded):
//   csrf         the value of the `wrendle_csrf` cookie the page set (double submit)
//   action       "signin" or "setup" (first run: creates the first account)
//   email, password, and for setup also name
//   response_type, client_id, redirect_uri, scope, state, code_challenge,
//   code_challenge_method    the authorisation request, carried through hidden fields
#pragma once

#include "base/result.hpp"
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

// Header `typ` of access tokens; a signed token of another kind is not taken for one.
inline constexpr std::string_view kAccessTokenType = "at+jwt";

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
  // Answers a failed authenticate() with its 401 and the Bearer challenge.
  static void sendUnauthorised(httplib::Response& res, const Error& error);

  // True when `redirectUri` is registered (loopback ones on any port).
  bool redirectAllowed(const std::string& redirectUri) const;

private:
  void authorizePage(const httplib::Request& req, httplib::Response& res);
  void authorizeSubmit(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  void exchangeCode(const httplib::Params& form, httplib::Response& res);
  void rotateRefresh(const httplib::Params& form, httplib::Response& res);
  void userinfo(const httplib::Request& req, httplib::Response& res);
  nlohmann::json discovery(bool openid) const;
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
  };
  nlohmann::json issueTokens(const TokenGrant& grant);

  const ServiceConfig& config_;
  AuthStore& store_;
  const TokenSigner& signer_;
  const Clock& clock_;
  AttemptLimiter byAddressAndEmail_;
  AttemptLimiter byAddress_;
  AttemptLimiter setupByAddress_;
  std::once_flag dummyHashOnce_;
  std::string dummyHash_;
};

} // namespace wrendle::service
