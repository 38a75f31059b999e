#include "service/oauth_server.hpp"

#include "base/html.hpp"
#include "service/http_util.hpp"
#include "service/service.hpp"

#include <algorithm>

namespace wrendle::service {
namespace {

constexpr const char* kCsrfCookie = "wrendle_csrf";
constexpr int64_t kAttemptWindowMs = 15 * 60'000; // failed sign-ins are counted for 15 minutes
constexpr int kFreeFailuresPerAddressAndEmail = 10;
constexpr int kFreeFailuresPerAddress = 50; // one address trying many emails
constexpr int64_t kFirstWaitMs = 30'000;    // then 60 s, 120 s, ... up to the window
// The first-run form hashes a password (64 MiB, 100 ms) while no account exists; an address
// gets a handful of tries.
constexpr int kFreeSetupsPerAddress = 5;
constexpr size_t kMaxFieldBytes = 4096; // sign-in form fields; passwords included
constexpr size_t kSweepEvery = 1024;    // reservations between sweeps of the limiter's keys

// The scopes this server grants; a request's other scopes are dropped.
constexpr std::string_view kSupportedScopes[] = {"openid", "profile", "email", "offline_access"};

struct AuthRequest {
  std::string responseType, clientId, redirectUri, scope, state, nonce, codeChallenge,
      codeChallengeMethod;
};

std::string param(const httplib::Params& params, const char* key) {
  const auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

AuthRequest readAuthRequest(const httplib::Params& p) {
  return {param(p, "response_type"),  param(p, "client_id"),
          param(p, "redirect_uri"),   param(p, "scope"),
          param(p, "state"),          param(p, "nonce"),
          param(p, "code_challenge"), param(p, "code_challenge_method")};
}

httplib::Params formParams(const httplib::Request& req) {
  httplib::Params params;
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    httplib::detail::parse_query_text(req.body, params);
  return params;
}

bool isUrlSafe(std::string_view s, std::string_view extra) {
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || extra.find(c) != std::string_view::npos;
  });
}

std::string cookieValue(const httplib::Request& req, std::string_view name) {
  const std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos)
      end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ')
      part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    pos = end + 1;
  }
  return {};
}

struct UriParts {
  std::string scheme, host, port, rest; // rest: path and query
};

std::optional<UriParts> splitUri(std::string_view uri) {
  const auto schemeEnd = uri.find("://");
  if (schemeEnd == std::string_view::npos || uri.find('#') != std::string_view::npos)
    return std::nullopt;
  UriParts p;
  p.scheme = uri.substr(0, schemeEnd);
  std::string_view rest = uri.substr(schemeEnd + 3);
  const auto authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  p.rest = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
  if (authority.find('@') != std::string_view::npos || authority.empty())
    return std::nullopt;
  size_t hostEnd = 0;
  if (authority.front() == '[') {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos)
      return std::nullopt;
    ++hostEnd;
  } else {
    hostEnd = std::min(authority.find(':'), authority.size());
  }
  p.host = authority.substr(0, hostEnd);
  if (hostEnd < authority.size()) {
    if (authority[hostEnd] != ':')
      return std::nullopt;
    p.port = authority.substr(hostEnd + 1);
    if (p.port.empty() || p.port.size() > 5 ||
        !std::all_of(p.port.begin(), p.port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(p.port) == 0 || std::stoi(p.port) > 65535)
      return std::nullopt;
  }
  return p;
}

std::string withQuery(const std::string& uri,
                      const std::vector<std::pair<std::string, std::string>>& q) {
  std::string out = uri;
  char sep = uri.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : q) {
    out += sep;
    out += k + "=" + httplib::detail::encode_query_param(v);
    sep = '&';
  }
  return out;
}

// The requested scopes this server supports, in the request's order, each once.
std::string grantedScope(std::string_view requested) {
  std::vector<std::string_view> granted;
  size_t pos = 0;
  while (pos < requested.size()) {
    const size_t end = std::min(requested.find(' ', pos), requested.size());
    const std::string_view word = requested.substr(pos, end - pos);
    pos = end + 1;
    if (std::find(std::begin(kSupportedScopes), std::end(kSupportedScopes), word) !=
            std::end(kSupportedScopes) &&
        std::find(granted.begin(), granted.end(), word) == granted.end())
      granted.push_back(word);
  }
  std::string out;
  for (const auto word : granted)
    out += (out.empty() ? "" : " ") + std::string(word);
  return out;
}

bool hasScope(std::string_view scope, std::string_view word) {
  return (" " + std::string(scope) + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

void noStore(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Pragma", "no-cache");
}

std::string initials(const std::string& name) {
  std::string out;
  size_t i = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < name.size() && name[i] == ' ')
      ++i;
    if (i >= name.size())
      break;
    size_t len = 1;
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead >= 0xF0)
      len = 4;
    else if (lead >= 0xE0)
      len = 3;
    else if (lead >= 0xC0)
      len = 2;
    std::string first = name.substr(i, len);
    if (len == 1 && first[0] >= 'a' && first[0] <= 'z')
      first[0] = static_cast<char>(first[0] - 'a' + 'A');
    out += first;
    while (i < name.size() && name[i] != ' ')
      ++i;
  }
  return out.empty() ? "?" : out;
}

} // namespace

int64_t AttemptLimiter::reserve(const std::string& key, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  if (++reservationsSinceSweep_ >= kSweepEvery)
    sweep(nowMs);
  auto& times = attempts_[key];
  std::erase_if(times, [&](int64_t t) { return t <= nowMs - windowMs_; });
  const int over = static_cast<int>(times.size()) - free_;
  if (over >= 0) {
    const int64_t waitMs = std::min(windowMs_, firstWaitMs_ << std::min(over, 20));
    const int64_t latest = *std::max_element(times.begin(), times.end());
    if (nowMs < latest + waitMs)
      return latest + waitMs - nowMs;
  }
  times.push_back(nowMs);
  return 0;
}

void AttemptLimiter::giveBack(const std::string& key, int64_t reservedAtMs) {
  std::lock_guard lock(mutex_);
  auto it = attempts_.find(key);
  if (it == attempts_.end())
    return;
  auto& times = it->second;
  if (auto t = std::find(times.begin(), times.end(), reservedAtMs); t != times.end())
    times.erase(t);
  if (times.empty())
    attempts_.erase(it);
}

void AttemptLimiter::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  attempts_.erase(key);
}

void AttemptLimiter::sweep(int64_t nowMs) {
  reservationsSinceSweep_ = 0;
  std::erase_if(attempts_, [&](const auto& entry) {
    return std::all_of(entry.second.begin(), entry.second.end(),
                       [&](int64_t t) { return t <= nowMs - windowMs_; });
  });
}

OAuthServer::OAuthServer(const ServiceConfig& config, AuthStore& store, const TokenSigner& signer,
                         const Clock& clock)
    : config_(config), store_(store), signer_(signer), clock_(clock),
      byAddressAndEmail_(kFreeFailuresPerAddressAndEmail, kAttemptWindowMs, kFirstWaitMs),
      byAddress_(kFreeFailuresPerAddress, kAttemptWindowMs, kFirstWaitMs),
      setupByAddress_(kFreeSetupsPerAddress, kAttemptWindowMs, kFirstWaitMs),
      revoked_(store, clock, kRevocationReloadMs, config.accessTokenTtlS * 1000) {}

bool OAuthServer::redirectAllowed(const std::string& redirectUri) const {
  const auto uri = splitUri(redirectUri);
  if (!uri)
    return false;
  for (const auto& registered : config_.redirectUris) {
    if (registered == redirectUri)
      return true;
    const auto reg = splitUri(registered);
    if (!reg || (reg->host != "127.0.0.1" && reg->host != "[::1]"))
      continue;
    // Native apps listen on a port the system picks; only the port may differ.
    if (reg->scheme == uri->scheme && reg->host == uri->host && reg->rest == uri->rest)
      return true;
  }
  return false;
}

nlohmann::json OAuthServer::discovery(bool openid) const {
  const std::string& o = config_.origin;
  nlohmann::json doc = {
      {"issuer", o},
      {"authorization_endpoint", o + "/oauth/authorize"},
      {"token_endpoint", o + "/oauth/token"},
      {"userinfo_endpoint", o + "/oauth/userinfo"},
      {"revocation_endpoint", o + "/oauth/revoke"},
      {"jwks_uri", o + "/.well-known/jwks.json"},
      {"response_types_supported", {"code"}},
      {"grant_types_supported", {"authorization_code", "refresh_token"}},
      {"code_challenge_methods_supported", {"S256"}},
      {"token_endpoint_auth_methods_supported", {"none"}},
      {"revocation_endpoint_auth_methods_supported", {"none"}},
      {"authorization_response_iss_parameter_supported", true},
      {"scopes_supported", kSupportedScopes},
  };
  if (openid) {
    doc["subject_types_supported"] = {"public"};
    doc["id_token_signing_alg_values_supported"] = {"EdDSA"};
    doc["claims_supported"] = {"sub", "name", "given_name", "family_name", "email", "picture"};
  }
  return doc;
}

void OAuthServer::install(httplib::Server& server) {
  server.Get("/.well-known/oauth-authorization-server",
             [this](const httplib::Request&, httplib::Response& res) {
               sendJson(res, 200, discovery(false));
             });
  server.Get("/.well-known/openid-configuration",
             [this](const httplib::Request&, httplib::Response& res) {
               sendJson(res, 200, discovery(true));
             });
  server.Get("/.well-known/jwks.json", [this](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, {{"keys", {signer_.publicJwk()}}});
  });
  server.Get("/oauth/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    authorizePage(req, res);
  });
  server.Post("/oauth/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    authorizeSubmit(req, res);
  });
  server.Post("/oauth/token",
              [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
  server.Post("/oauth/revoke",
              [this](const httplib::Request& req, httplib::Response& res) { revoke(req, res); });
  server.Get("/oauth/userinfo",
             [this](const httplib::Request& req, httplib::Response& res) { userinfo(req, res); });
  server.Post("/oauth/userinfo",
              [this](const httplib::Request& req, httplib::Response& res) { userinfo(req, res); });
  server.Get(R"(/oauth/avatar/([A-Za-z0-9_-]{1,64})\.svg)",
             [this](const httplib::Request& req, httplib::Response& res) {
               auto account = store_.findAccount(req.matches[1]);
               if (!account)
                 return sendError(res, account.error());
               res.set_header("Cache-Control", "max-age=3600");
               res.set_content("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" "
                               "height=\"96\" viewBox=\"0 0 96 96\"><rect width=\"96\" "
                               "height=\"96\" rx=\"48\" fill=\"#5b6b73\"/><text x=\"48\" "
                               "y=\"60\" font-family=\"sans-serif\" font-size=\"36\" "
                               "text-anchor=\"middle\" fill=\"#fff\">" +
                                   html::escape(initials(account->name)) + "</text></svg>",
                               "image/svg+xml");
             });
}

namespace {

// What is wrong with an authorisation request, and whether the answer may go back to the
// client's redirect address (only once client and address are known good).
struct RequestProblem {
  bool redirect = false;
  std::string error;
  std::string description;
};

std::optional<RequestProblem> checkAuthRequest(const AuthRequest& r, const OAuthServer& server,
                                               const ServiceConfig& config) {
  if (r.clientId != config.clientId)
    return RequestProblem{false, "invalid_client", "This application is not known here."};
  if (!server.redirectAllowed(r.redirectUri))
    return RequestProblem{false, "invalid_request",
                          "The address to return to is not registered for this application."};
  if (r.responseType != "code")
    return RequestProblem{true, "unsupported_response_type", "Only response_type=code is offered."};
  if (r.codeChallengeMethod != "S256" || r.codeChallenge.size() != 43 ||
      !isUrlSafe(r.codeChallenge, ""))
    return RequestProblem{true, "invalid_request",
                          "PKCE with code_challenge_method=S256 is required."};
  if (r.state.size() > 512 || r.scope.size() > 512 || r.nonce.size() > 512)
    return RequestProblem{true, "invalid_request", "The state, nonce or scope is too long."};
  return std::nullopt;
}

// Sends the browser back to the client with `q`, the request's state and our `iss` (so a client
// talking to several servers can tell whose answer it got).
void redirectBack(httplib::Response& res, const AuthRequest& r, const std::string& issuer,
                  std::vector<std::pair<std::string, std::string>> q) {
  if (!r.state.empty())
    q.emplace_back("state", r.state);
  q.emplace_back("iss", issuer);
  noStore(res);
  res.set_redirect(withQuery(r.redirectUri, q), 302);
}

void sendProblem(httplib::Response& res, const AuthRequest& r, const RequestProblem& p,
                 const std::string& issuer) {
  if (p.redirect)
    return redirectBack(res, r, issuer, {{"error", p.error}, {"error_description", p.description}});
  res.status = 400;
  res.set_content("Sign-in cannot continue: " + p.description + "\n", "text/plain; charset=utf-8");
}

void renderPage(httplib::Response& res, int status, bool setup, const AuthRequest& r,
                const std::string& csrf, const std::string& message, const std::string& email,
                bool secureCookie) {
  std::string hidden;
  for (const auto& [name, value] : {std::pair{"response_type", &r.responseType},
                                    {"client_id", &r.clientId},
                                    {"redirect_uri", &r.redirectUri},
                                    {"scope", &r.scope},
                                    {"state", &r.state},
                                    {"nonce", &r.nonce},
                                    {"code_challenge", &r.codeChallenge},
                                    {"code_challenge_method", &r.codeChallengeMethod}})
    hidden += std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" +
              html::escape(*value) + "\">\n";
  hidden += "<input type=\"hidden\" name=\"csrf\" value=\"" + html::escape(csrf) + "\">\n";
  hidden += std::string("<input type=\"hidden\" name=\"action\" value=\"") +
            (setup ? "setup" : "signin") + "\">\n";
  const std::string title = setup ? "Create the first account" : "Sign in to Wrendle";
  std::string fields;
  if (setup)
    fields += "<label>Name<input name=\"name\" autocomplete=\"name\" required></label>\n";
  fields += "<label>Email<input name=\"email\" type=\"email\" autocomplete=\"username\" value=\"" +
            html::escape(email) + "\" required></label>\n";
  fields += std::string("<label>Password<input name=\"password\" type=\"password\" "
                        "autocomplete=\"") +
            (setup ? "new-password\" minlength=\"8\"" : "current-password\"") +
            " required></label>\n";
  const std::string intro =
      setup ? "<p>This service has no account yet. The account you create here owns it.</p>\n" : "";
  const std::string error =
      message.empty() ? ""
                      : "<p class=\"error\" role=\"alert\">" + html::escape(message) + "</p>\n";
  res.status = status;
  res.set_header("Set-Cookie", std::string(kCsrfCookie) + "=" + csrf +
                                   "; Path=/oauth; HttpOnly; SameSite=Lax" +
                                   (secureCookie ? "; Secure" : ""));
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  noStore(res);
  res.set_content(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
          title +
          "</title><style>"
          "body{font:16px/1.5 system-ui,sans-serif;background:#f4f2ee;color:#222;margin:0}"
          "main{max-width:22rem;margin:12vh auto;padding:2rem;background:#fff;border-radius:12px;"
          "box-shadow:0 2px 12px rgba(0,0,0,.08)}h1{font-size:1.3rem;margin:0 0 1rem}"
          "label{display:block;margin:.8rem 0;font-size:.9rem}input{display:block;width:100%;"
          "box-sizing:border-box;padding:.5rem;margin-top:.25rem;font:inherit}"
          "button{margin-top:1rem;width:100%;padding:.6rem;font:inherit;cursor:pointer}"
          ".error{color:#a11}</style></head><body><main>\n<h1>" +
          title + "</h1>\n" + intro + error +
          "<form method=\"post\" action=\"/oauth/authorize\">\n" + hidden + fields +
          "<button type=\"submit\">" + (setup ? "Create account and sign in" : "Sign in") +
          "</button>\n</form></main></body></html>\n",
      "text/html; charset=utf-8");
}

} // namespace

void OAuthServer::authorizePage(const httplib::Request& req, httplib::Response& res) {
  const AuthRequest r = readAuthRequest(req.params);
  if (auto problem = checkAuthRequest(r, *this, config_))
    return sendProblem(res, r, *problem, config_.origin);
  auto count = store_.accountCount();
  if (!count)
    return sendError(res, count.error());
  std::string csrf = cookieValue(req, kCsrfCookie);
  if (csrf.size() != 43 || !isUrlSafe(csrf, ""))
    csrf = randomUrlSafe(32);
  renderPage(res, 200, *count == 0, r, csrf, "", "", config_.origin.rfind("https:", 0) == 0);
}

void OAuthServer::authorizeSubmit(const httplib::Request& req, httplib::Response& res) {
  const httplib::Params form = formParams(req);
  const AuthRequest r = readAuthRequest(form);
  if (auto problem = checkAuthRequest(r, *this, config_))
    return sendProblem(res, r, *problem, config_.origin);
  const bool secure = config_.origin.rfind("https:", 0) == 0;
  const std::string cookie = cookieValue(req, kCsrfCookie);
  const std::string csrf = param(form, "csrf");
  if (cookie.empty() || !constantTimeEquals(cookie, csrf)) {
    res.status = 403;
    res.set_content("The sign-in form expired or did not come from this page. Go back and try "
                    "again.\n",
                    "text/plain; charset=utf-8");
    return;
  }
  std::string email = trimmed(param(form, "email"));
  std::transform(email.begin(), email.end(), email.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const std::string password = param(form, "password");
  const bool setup = param(form, "action") == "setup";
  if (email.size() > kMaxFieldBytes || password.size() > kMaxFieldBytes)
    return renderPage(res, 400, setup, r, csrf, "That is too long.", "", secure);

  auto account = setup ? setUpFirstAccount(req.remote_addr, email, param(form, "name"), password)
                       : checkPassword(req.remote_addr, email, password);
  if (!account) {
    const int status = httpStatusFor(account.error());
    if (status >= 500)
      return sendError(res, account.error());
    // The first-run page comes back while it can still be used: for a form to correct, or a wait.
    const bool setupPage = setup && (status == 400 || status == 429);
    return renderPage(res, status, setupPage, r, csrf, account.error().message, email, secure);
  }

  const std::string code = randomUrlSafe(32);
  AuthCode stored{secretDigest(code),
                  account->id,
                  r.clientId,
                  r.redirectUri,
                  r.codeChallenge,
                  grantedScope(r.scope),
                  clock_.nowMs() + config_.authCodeTtlS * 1000,
                  r.nonce};
  if (auto saved = store_.saveAuthCode(stored); !saved)
    return sendError(res, saved.error());
  logLine("sign-in: account " + account->id + " signed in");
  redirectBack(res, r, config_.origin, {{"code", code}});
}

const std::string& OAuthServer::dummyHash() {
  std::call_once(dummyHashOnce_,
                 [this] { dummyHash_ = hashPassword(randomUrlSafe(16)).value_or(""); });
  return dummyHash_;
}

Result<Account> OAuthServer::checkPassword(const std::string& address, const std::string& email,
                                           const std::string& password) {
  const auto tooMany = [] {
    logLine("sign-in: too many failed attempts, refusing for a while");
    return Error{ErrorKind::Refused, "Too many failed attempts. Wait a few minutes and try again.",
                 429};
  };
  const int64_t now = clock_.nowMs();
  const std::string addressKey = "address:" + address;
  const std::string pairKey = "address:" + address + " email:" + email;
  if (byAddress_.reserve(addressKey, now) > 0)
    return tooMany();
  if (byAddressAndEmail_.reserve(pairKey, now) > 0) {
    byAddress_.giveBack(addressKey, now);
    return tooMany();
  }
  auto found = store_.findAccountByEmail(email);
  if (!found && found.error().kind != ErrorKind::NotFound)
    return found.error();
  // An unknown email costs the same hash check as a known one.
  const bool good = verifyPassword(found ? found->second : dummyHash(), password) && found;
  if (!good) {
    logLine("sign-in: refused (" + std::to_string(password.size()) + "-byte password)");
    return Error{ErrorKind::Refused, "The email or the password is not right.", 401};
  }
  byAddress_.giveBack(addressKey, now);
  byAddressAndEmail_.forget(pairKey);
  return found->first;
}

Result<Account> OAuthServer::setUpFirstAccount(const std::string& address, std::string email,
                                               std::string name, const std::string& password) {
  // Refuse before any hashing once the service has its account: the check is a cheap read.
  auto count = store_.accountCount();
  if (!count)
    return count.error();
  if (*count > 0)
    return Error{ErrorKind::Refused, "This service already has its account. Sign in instead.", 403};
  if (setupByAddress_.reserve("address:" + address, clock_.nowMs()) > 0)
    return Error{ErrorKind::Refused, "Too many attempts. Wait a few minutes and try again.", 429};
  if (auto valid = validateNewAccount(email, name, password); !valid)
    return Error{ErrorKind::Invalid, valid.error().message, 400};
  auto hash = hashPassword(password);
  if (!hash)
    return hash.error();
  auto created = store_.createFirstAccount(email, name, *hash);
  if (!created)
    return Error{ErrorKind::Refused, created.error().message, 403};
  logLine("sign-in: first account created");
  return created;
}

nlohmann::json OAuthServer::issueTokens(const TokenGrant& grant) {
  const int64_t nowS = clock_.nowMs() / 1000;
  // The access token names the API as its audience and the session it belongs to (`sid`), so
  // that ending the session ends the token too.
  const nlohmann::json claims = {{"iss", config_.origin},
                                 {"aud", config_.origin},
                                 {"azp", config_.clientId},
                                 {"client_id", config_.clientId},
                                 {"sub", grant.accountId},
                                 {"sid", grant.family},
                                 {"iat", nowS},
                                 {"exp", nowS + config_.accessTokenTtlS},
                                 {"scope", grant.scope},
                                 {"jti", randomUrlSafe(9)}};
  nlohmann::json answer = {{"access_token", signer_.sign(claims, kAccessTokenType)},
                           {"token_type", "Bearer"},
                           {"expires_in", config_.accessTokenTtlS},
                           {"scope", grant.scope}};
  if (grant.refreshToken)
    answer["refresh_token"] = *grant.refreshToken;
  if (grant.nonce && hasScope(grant.scope, "openid")) {
    nlohmann::json id = {{"iss", config_.origin},
                         {"aud", config_.clientId},
                         {"azp", config_.clientId},
                         {"sub", grant.accountId},
                         {"sid", grant.family},
                         {"iat", nowS},
                         {"exp", nowS + config_.accessTokenTtlS}};
    if (!grant.nonce->empty())
      id["nonce"] = *grant.nonce;
    answer["id_token"] = signer_.sign(id, kIdTokenType);
  }
  return answer;
}

namespace {

void refuseToken(httplib::Response& res, int status, const char* error,
                 const std::string& description) {
  sendJson(res, status, {{"error", error}, {"error_description", description}});
}

} // namespace

void OAuthServer::token(const httplib::Request& req, httplib::Response& res) {
  noStore(res);
  const httplib::Params form = formParams(req);
  const std::string grantType = param(form, "grant_type");
  if (param(form, "client_id") != config_.clientId)
    return refuseToken(res, 401, "invalid_client", "Unknown client_id.");
  if (grantType == "authorization_code")
    return exchangeCode(form, res);
  if (grantType == "refresh_token")
    return rotateRefresh(form, res);
  refuseToken(res, 400, "unsupported_grant_type",
              "grant_type must be authorization_code or refresh_token.");
}

void OAuthServer::exchangeCode(const httplib::Params& form, httplib::Response& res) {
  const std::string code = param(form, "code");
  const std::string verifier = param(form, "code_verifier");
  if (code.empty() || param(form, "redirect_uri").empty())
    return refuseToken(res, 400, "invalid_request", "code and redirect_uri are required.");
  if (verifier.size() < 43 || verifier.size() > 128 || !isUrlSafe(verifier, ".~"))
    return refuseToken(res, 400, "invalid_request",
                       "code_verifier must be 43 to 128 URL-safe characters.");
  // The session is named before the code is marked used, in the same transaction, so that a
  // replay racing this exchange always finds the session it has to end.
  const std::string family = randomUrlSafe(12);
  auto redemption = store_.redeemAuthCode(secretDigest(code), family);
  if (!redemption)
    return sendError(res, redemption.error());
  const AuthCode& c = redemption->code;
  if (redemption->state == CodeRedemption::State::Unknown)
    return refuseToken(res, 400, "invalid_grant", "The code is not known.");
  if (redemption->state == CodeRedemption::State::Reused) {
    logLine("token: an authorisation code was presented twice; its session is revoked");
    if (!redemption->family.empty())
      revoked_.remember(redemption->family); // the store has ended it; this process knows at once
    return refuseToken(res, 400, "invalid_grant", "The code was already used.");
  }
  const int64_t now = clock_.nowMs();
  if (c.expiresAt <= now)
    return refuseToken(res, 400, "invalid_grant", "The code has expired.");
  if (c.clientId != config_.clientId || c.redirectUri != param(form, "redirect_uri"))
    return refuseToken(res, 400, "invalid_grant",
                       "redirect_uri does not match the authorisation request.");
  if (!constantTimeEquals(base64UrlEncode(sha256(verifier)), c.codeChallenge))
    return refuseToken(res, 400, "invalid_grant",
                       "The code_verifier does not match the code_challenge.");
  TokenGrant grant{c.accountId, c.scope, family, std::nullopt, c.nonce};
  if (hasScope(c.scope, "offline_access")) {
    grant.refreshToken = randomUrlSafe(32);
    const RefreshGrant stored{c.accountId, c.clientId, c.scope, family};
    if (auto saved = store_.saveRefreshToken(secretDigest(*grant.refreshToken), stored,
                                             now + config_.refreshTokenTtlS * 1000);
        !saved)
      return sendError(res, saved.error());
  }
  sendJson(res, 200, issueTokens(grant));
}

void OAuthServer::rotateRefresh(const httplib::Params& form, httplib::Response& res) {
  const std::string presented = param(form, "refresh_token");
  if (presented.empty())
    return refuseToken(res, 400, "invalid_request", "refresh_token is required.");
  const std::string next = randomUrlSafe(32);
  // The answer is kept sealed with the presented token, so that a retry whose first answer was
  // lost gets the same pair; the database holds nothing another party could open.
  std::string answer;
  const auto sealAnswer = [&](const RefreshGrant& g) {
    answer = issueTokens({g.accountId, g.scope, g.family, next, std::nullopt}).dump();
    return base64UrlEncode(sealWithSecret(presented, answer));
  };
  auto rotation = store_.rotateRefreshToken(secretDigest(presented), secretDigest(next),
                                            clock_.nowMs() + config_.refreshTokenTtlS * 1000,
                                            kRefreshRetryGraceMs, config_.clientId, sealAnswer);
  if (!rotation)
    return sendError(res, rotation.error());
  switch (rotation->state) {
  case RefreshRotation::State::Rotated:
    break;
  case RefreshRotation::State::Retried: {
    const auto sealed = base64UrlDecode(rotation->sealedAnswer);
    auto first = sealed ? openSealed(presented, *sealed) : std::nullopt;
    if (!first)
      return refuseToken(res, 400, "invalid_grant", "The refresh token was already used.");
    logLine("token: a refresh was retried within the grace period; answering the same pair");
    res.status = 200;
    res.set_content(*first, "application/json");
    return;
  }
  case RefreshRotation::State::Reused:
    logLine("token: a rotated refresh token was presented again; its session is revoked");
    revoked_.remember(rotation->grant.family);
    return refuseToken(res, 400, "invalid_grant", "The refresh token was already used.");
  case RefreshRotation::State::Revoked:
    return refuseToken(res, 400, "invalid_grant", "The refresh token was revoked.");
  case RefreshRotation::State::Expired:
    return refuseToken(res, 400, "invalid_grant", "The refresh token has expired.");
  case RefreshRotation::State::Unknown:
    return refuseToken(res, 400, "invalid_grant", "The refresh token is not known.");
  case RefreshRotation::State::OtherClient:
    return refuseToken(res, 400, "invalid_grant", "The refresh token belongs to another client.");
  }
  res.status = 200;
  res.set_content(answer, "application/json");
}

void OAuthServer::revoke(const httplib::Request& req, httplib::Response& res) {
  noStore(res);
  const httplib::Params form = formParams(req);
  if (param(form, "client_id") != config_.clientId)
    return refuseToken(res, 401, "invalid_client", "Unknown client_id.");
  const std::string token = param(form, "token");
  if (token.empty())
    return refuseToken(res, 400, "invalid_request", "token is required.");
  // Either kind of token names its session; the hint only says which to try first. A token
  // that is not ours, or already ended, is answered like any other: there is nothing to undo.
  std::optional<std::string> family;
  if (auto claims = signer_.verify(token, kAccessTokenType);
      claims && claims->value("client_id", "") == config_.clientId && (*claims)["sid"].is_string())
    family = (*claims)["sid"].get<std::string>();
  if (!family) {
    auto grant = store_.findRefreshGrant(secretDigest(token));
    if (!grant && grant.error().kind != ErrorKind::NotFound)
      return sendError(res, grant.error());
    if (grant && grant->clientId == config_.clientId)
      family = grant->family;
  }
  if (family) {
    if (auto done = revoked_.revoke(*family); !done)
      return sendError(res, done.error());
    logLine("revoke: a session was ended");
  }
  sendJson(res, 200, nlohmann::json::object());
}

namespace {

// The credentials of an `Authorization: Bearer <token>` header; the scheme in any case, as
// HTTP authentication schemes are. nullopt when there is no bearer token at all.
std::optional<std::string_view> bearerToken(const std::string& header) {
  constexpr std::string_view kScheme = "bearer";
  if (header.size() <= kScheme.size() || header[kScheme.size()] != ' ')
    return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if ((header[i] | 0x20) != kScheme[i])
      return std::nullopt;
  std::string_view token(header);
  token.remove_prefix(kScheme.size());
  while (!token.empty() && token.front() == ' ')
    token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ')
    token.remove_suffix(1);
  if (token.empty())
    return std::nullopt;
  return token;
}

Error invalidToken(const char* why) {
  return Error{ErrorKind::Invalid, why, 401};
}

} // namespace

Result<Session> OAuthServer::authenticateSession(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const auto token = bearerToken(header);
  if (!token)
    return Error{ErrorKind::Refused, "A bearer token is required", 401};
  const int64_t nowMs = clock_.nowMs();
  std::optional<AccessClaims> claims = verifiedTokens_.find(*token);
  if (!claims) {
    auto checked = checkAccessToken(*token);
    if (!checked)
      return checked.error();
    claims = std::move(*checked);
    verifiedTokens_.remember(*token, *claims, nowMs / 1000);
  }
  if (claims->expiresAtS * 1000 <= nowMs)
    return invalidToken("The access token has expired");
  if (revoked_.revoked(claims->session))
    return invalidToken("The access token's session has ended");
  auto account = store_.findAccount(claims->subject);
  if (!account)
    return invalidToken("The access token's account no longer exists");
  return Session{std::move(*account), claims->session};
}

Result<AccessClaims> OAuthServer::checkAccessToken(std::string_view token) const {
  auto claims = signer_.verify(token, kAccessTokenType);
  if (!claims)
    return invalidToken("The access token is not valid");
  const auto& c = *claims;
  const auto text = [&](const char* key) {
    return c.contains(key) && c[key].is_string() ? c[key].get<std::string>() : std::string();
  };
  if (text("iss") != config_.origin || text("aud") != config_.origin ||
      text("client_id") != config_.clientId || text("sub").empty() || text("sid").empty() ||
      !c.contains("exp") || !c["exp"].is_number_integer())
    return invalidToken("The access token was not issued for this service");
  return AccessClaims{text("sub"), text("sid"), c["exp"].get<int64_t>()};
}

Result<Account> OAuthServer::authenticate(const httplib::Request& req) {
  auto session = authenticateSession(req);
  if (!session)
    return session.error();
  return std::move(session->account);
}

void OAuthServer::sendUnauthorised(httplib::Response& res, const Error& error) {
  // Without credentials the challenge names only the scheme; a token we refused is named
  // invalid, which tells a client to refresh or sign in again.
  res.set_header("WWW-Authenticate",
                 error.kind == ErrorKind::Invalid ? "Bearer error=\"invalid_token\"" : "Bearer");
  sendError(res, error);
}

Result<std::string> OAuthServer::mintConnectorToken(const std::string& accountId,
                                                    const std::string& family) {
  const std::string token = std::string(kConnectorTokenPrefix) + randomUrlSafe(32);
  if (auto saved = store_.setConnectorToken(accountId, secretDigest(token), family,
                                            clock_.nowMs() + kConnectorTokenTtlMs);
      !saved)
    return saved.error();
  return token;
}

Result<Account> OAuthServer::authenticateConnector(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const auto token = bearerToken(header);
  if (!token)
    return Error{ErrorKind::Refused, "A connector token is required", 401};
  auto account = store_.findAccountByConnectorToken(secretDigest(*token));
  if (!account)
    return invalidToken("The connector token is not valid");
  return account;
}

void OAuthServer::userinfo(const httplib::Request& req, httplib::Response& res) {
  auto account = authenticate(req);
  if (!account)
    return sendUnauthorised(res, account.error());
  const std::string& name = account->name;
  const auto space = name.find(' ');
  noStore(res);
  sendJson(res, 200,
           {{"sub", account->id},
            {"name", name},
            {"given_name", name.substr(0, space)},
            {"family_name", space == std::string::npos ? "" : trimmed(name.substr(space + 1))},
            {"email", account->email},
            {"picture", config_.origin + "/oauth/avatar/" + account->id + ".svg"}});
}

} // namespace wrendle::service
