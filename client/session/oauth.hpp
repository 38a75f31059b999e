// The sign-in's pure rules: everything the session decides about OAuth 2.0 texts without
// touching the network, the vault or the clock. The session (session.hpp) strings them together.
//
// Phases of one browser sign-in and the rule each uses:
//   | phase                      | rule                                                       |
//   |----------------------------|------------------------------------------------------------|
//   | discovery                  | parseDiscovery, userinfoFromOpenIdConfiguration           |
//   | PKCE and state             | randomUrlSafe, makePkce, makeState, codeChallengeS256      |
//   | the browser's address      | buildAuthorizeUrl (parameters in a fixed order)            |
//   | the redirect's answer      | parseQuery, codeFromCallback (state first, then error)     |
//   | token exchange and refresh | formEncode, parseTokenAnswer, tokenExchangeFailure         |
//   | diagnostics and profile    | describeAccessToken, userProfileFromJson                   |
//
// Malformed answers (not JSON, wrong types, HTML pages, huge bodies) become the exact messages
// below; nothing here throws.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::client::session {

inline constexpr std::string_view kScope = "openid profile email offline_access";
// Bytes of randomness: the verifier has 32 (43 characters), the state 16 (22 characters).
inline constexpr std::size_t kVerifierBytes = 32;
inline constexpr std::size_t kStateBytes = 16;
// How much of a failed token exchange's body the message carries, in UTF-16 units.
inline constexpr std::size_t kTokenFailureBodyUnits = 200;

// `bytes` bytes from the system's cryptographic random source, base64url without padding.
std::string randomUrlSafe(std::size_t bytes);

// base64url (no padding) of the SHA-256 digest of the verifier's UTF-8 bytes: method S256.
std::string codeChallengeS256(std::string_view verifier);

struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce makePkce();
std::string makeState();

// The service's authorisation-server metadata, the fields we use.
struct AuthorizationServerDocument {
  std::string authorizationEndpoint;
  std::string tokenEndpoint;
  std::optional<std::string> userinfoEndpoint;
  std::optional<std::string> issuer;
  std::optional<std::string> revocationEndpoint;
};

// The metadata from a 2xx answer's body. Both endpoints must be non-empty strings, else
// "{origin} published an authorization server document with no endpoints." (also for a body
// that is not a JSON object). Optional fields of another type count as absent.
Result<AuthorizationServerDocument> parseDiscovery(std::string_view origin, std::string_view body);

// "{origin} does not publish an authorization server document ({status})."
std::string discoveryStatusFailure(std::string_view origin, int status);

// `userinfo_endpoint` of an OpenID configuration body, when it is a non-empty string.
std::optional<std::string> userinfoFromOpenIdConfiguration(std::string_view body);

// Name/value pairs in order (a query string or a form).
using Params = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: unreserved characters as they are, space as '+', the rest
// percent-encoded.
std::string formEncode(const Params& params);

// A query string (without '?') into pairs: '+' is a space, %XX decoded; a malformed escape is
// kept as text. Pairs without '=' have an empty value.
Params parseQuery(std::string_view query);

// The first value of `name`, if any.
std::optional<std::string> paramValue(const Params& params, std::string_view name);

struct AuthorizeRequest {
  std::string clientId;
  std::string redirectUri;
  std::string scope;
  std::string state;
  std::string codeChallenge;
};

// The endpoint with these query parameters set, in this order: response_type=code, client_id,
// redirect_uri, scope, state, code_challenge, code_challenge_method=S256, prompt=login. A
// parameter of the same name already in the endpoint is replaced; others stay in front, and a
// fragment is kept at the end.
std::string buildAuthorizeUrl(std::string_view endpoint, const AuthorizeRequest& request);

// The redirect's query checked against our state, answering the code. The state is checked
// before anything else in the answer is believed, so a forged error description never reaches
// the author. Messages, in order of the checks:
//   "The sign-in came back with the wrong state and was discarded."
//   the `error_description`, or "The sign-in was refused ({error})."
//   "The sign-in came back without a code."
Result<std::string> codeFromCallback(std::string_view query, std::string_view expectedState);

// What a token endpoint answered.
struct TokenAnswer {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::int64_t> expiresIn; // seconds, when given as a positive integer
};

// The answer of a 2xx token request. Without a non-empty string `access_token` (or for a body
// that is not a JSON object) it fails with `noAccessTokenMessage`.
Result<TokenAnswer> parseTokenAnswer(std::string_view body, std::string_view noAccessTokenMessage);

inline constexpr std::string_view kExchangeNoAccessToken =
    "The token exchange returned no access token.";
inline constexpr std::string_view kRefreshNoAccessToken = "The refresh returned no access token.";

// "The token exchange failed ({status}). {the first 200 characters of the body}"
std::string tokenExchangeFailure(int status, std::string_view body);

// The claims of an access token we log (never the token).
struct TokenDescription {
  std::string issuer;                  // `iss`, or "none"
  std::string authorisedParty;         // `azp`, or "none"
  std::optional<std::int64_t> seconds; // `exp` minus now, whole seconds; nullopt without `exp`
};

// Decodes the middle segment of a JWT; nullopt when it is not base64url JSON.
std::optional<TokenDescription> describeAccessToken(std::string_view token,
                                                    std::int64_t nowEpochSeconds);

struct UserProfile {
  std::string name;
  std::string email;
  std::optional<std::string> picture;
  bool operator==(const UserProfile&) const = default;
};

// The profile from a userinfo answer: `name` if a non-empty string, else `given_name` and
// `family_name` joined by a space and trimmed; the email when the name is still empty.
// nullopt when the body is not a JSON object.
std::optional<UserProfile> userProfileFromJson(const json& info);

} // namespace wrendle::client::session
