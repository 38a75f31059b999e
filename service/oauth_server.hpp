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
#include <string>
#include <vector>

namespace wrendle::service {

struct ServiceConfig;

// Counts failed sign-ins per key in a sliding window.
class AttemptLimiter {
public:
  AttemptLimiter(int maxFailures, int64_t windowMs) : max_(maxFailures), windowMs_(windowMs) {}
  bool blocked(const std::string& key, int64_t nowMs);
  void recordFailure(const std::string& key, int64_t nowMs);

private:
  std::mutex mutex_;
  std::map<std::string, std::vector<int64_t>> failures_;
  int max_;
  int64_t windowMs_;
};

class OAuthServer {
public:
  OAuthServer(const ServiceConfig& config, AuthStore& store, const TokenSigner& signer,
              const Clock& clock);
  void install(httplib::Server& server);

  // The account behind the request's bearer access token; Refused with status 401 otherwise.
  Result<Account> authenticate(const httplib::Request& req);

  // True when `redirectUri` is registered (loopback ones on any port).
  bool redirectAllowed(const std::string& redirectUri) const;

private:
  void authorizePage(const httplib::Request& req, httplib::Response& res);
  void authorizeSubmit(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  void userinfo(const httplib::Request& req, httplib::Response& res);
  nlohmann::json discovery(bool openid) const;
  nlohmann::json issueTokens(const std::string& accountId, const std::string& scope,
                             const std::string* refreshToken);

  const ServiceConfig& config_;
  AuthStore& store_;
  const TokenSigner& signer_;
  const Clock& clock_;
  AttemptLimiter byEmail_;
  AttemptLimiter byAddress_;
};

} // namespace wrendle::service
