#include "client/session/session.hpp"

#include "base/log.hpp"

#include <chrono>

namespace wrendle::client::session {

namespace {

using runtime::Task;

constexpr const char* kLog = "session";
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

bool success(int status) {
  return status >= 200 && status < 300;
}

std::int64_t elapsedMs(runtime::MonoTime since, runtime::MonoTime now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

} // namespace

Session::Session(runtime::EventLoop& loop, ports::Ports ports, SessionSettings settings)
    : loop_(loop), ports_(ports), settings_(std::move(settings)), refreshFlight_(loop, "refresh"),
      restoreFlight_(loop, "restore"), discoveryFlight_(loop, "discovery") {}

Session::~Session() = default;

std::int64_t Session::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(loop_.wallNow().time_since_epoch())
      .count();
}

std::optional<TokenDescription> Session::describeAccessToken(std::string_view token) const {
  return session::describeAccessToken(token, nowMs() / 1000);
}

std::optional<std::string> Session::usableCachedToken() const {
  if (cached_ && cached_->expiresAtMs - kExpiryMarginMs > nowMs()) {
    return cached_->accessToken;
  }
  return std::nullopt;
}

void Session::cache(const TokenAnswer& answer) {
  const std::int64_t lifetime = answer.expiresIn.value_or(kDefaultLifetimeSeconds);
  cached_ = Cached{answer.accessToken, nowMs() + lifetime * 1000};
}

void Session::forget() {
  cached_.reset();
  refreshToken_.reset();
  changed();
}

void Session::changed() {
  if (listener_) {
    listener_();
  }
}

Task<Session::Fetched> Session::fetch(ports::HttpRequest request) {
  Result<ports::HttpResponse> sent = co_await ports_.http.send(std::move(request));
  ports::HttpResponse response = co_await runtime::orReturn(std::move(sent));
  Fetched out{response.head.status, response.head.statusText, {}};
  Result<std::string> body = co_await response.body.readAll(kMaxAuthBodyBytes);
  if (body.ok()) {
    out.body = std::move(*body);
  } else if (body.error().kind != ErrorKind::Invalid) {
    // A transport failure mid-body keeps its kind; a body over the limit reads as empty.
    co_await runtime::failWith(std::move(body).error());
  }
  co_return out;
}

// ---- discovery

Task<AuthorizationServerDocument> Session::discover() {
  if (discovered_) {
    co_return *discovered_;
  }
  auto start = [this] { return discoverOnce(this); };
  Result<AuthorizationServerDocument> doc = co_await discoveryFlight_.run(start);
  co_return std::move(doc);
}

Task<AuthorizationServerDocument> Session::discoverOnce(Session* self) {
  const std::string& origin = self->settings_.serviceOrigin;
  ports::HttpRequest request{"GET",
                             origin + "/.well-known/oauth-authorization-server",
                             {{"Accept", "application/json"}},
                             {}};
  Result<Fetched> fetched = co_await self->fetch(std::move(request));
  Fetched answer = co_await runtime::orReturn(std::move(fetched));
  if (!success(answer.status)) {
    co_return fail(Error::refused(discoveryStatusFailure(origin, answer.status)));
  }
  AuthorizationServerDocument doc = co_await runtime::orReturn(parseDiscovery(origin, answer.body));
  if (!doc.userinfoEndpoint && doc.issuer) {
    // Best effort: any failure here leaves the document without a userinfo endpoint.
    ports::HttpRequest openid{"GET",
                              *doc.issuer + "/.well-known/openid-configuration",
                              {{"Accept", "application/json"}},
                              {}};
    Result<Fetched> config = co_await self->fetch(std::move(openid));
    if (config.ok() && success(config->status)) {
      doc.userinfoEndpoint = userinfoFromOpenIdConfiguration(config->body);
    }
  }
  self->discovered_ = doc;
  co_return std::move(doc);
}

// ---- token endpoint

Task<TokenAnswer> Session::postToken(std::string endpoint, Params form, bool exchange) {
  ports::HttpRequest request{
      "POST",
      std::move(endpoint),
      {{"Content-Type", std::string(kFormType)}, {"Accept", "application/json"}},
      formEncode(form)};
  Result<Fetched> fetched = co_await fetch(std::move(request));
  Fetched answer = co_await runtime::orReturn(std::move(fetched));
  if (!success(answer.status)) {
    // The refresh decides on its own message; the exchange reports the provider's words.
    co_return fail(Error::http(answer.status, exchange
                                                  ? tokenExchangeFailure(answer.status, answer.body)
                                                  : std::string()));
  }
  co_return parseTokenAnswer(answer.body,
                             exchange ? kExchangeNoAccessToken : kRefreshNoAccessToken);
}

// ---- sign-in

Task<TokenAnswer> Session::authorize(std::string clientId) {
  Result<AuthorizationServerDocument> discovered = co_await discover();
  AuthorizationServerDocument doc = co_await runtime::orReturn(std::move(discovered));
  Pkce pkce = makePkce();
  std::string state = makeState();
  std::uint16_t port = co_await runtime::orReturn(ports_.signIn.begin());
  const std::string redirectUri = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  AuthorizeRequest request{clientId, redirectUri, std::string(kScope), state, pkce.challenge};
  std::string url = buildAuthorizeUrl(doc.authorizationEndpoint, request);
  if (Result<void> opened = ports_.browser.open(url); !opened.ok()) {
    co_await runtime::failWith(std::move(opened).error());
  }
  Result<std::string> query = co_await ports_.signIn.await();
  std::string redirect = co_await runtime::orReturn(std::move(query));
  std::string code = co_await runtime::orReturn(codeFromCallback(redirect, state));
  Params form{{"grant_type", "authorization_code"},
              {"code", code},
              {"redirect_uri", redirectUri},
              {"client_id", clientId},
              {"code_verifier", pkce.verifier}};
  Result<TokenAnswer> answer = co_await postToken(doc.tokenEndpoint, std::move(form), true);
  co_return std::move(answer);
}

Task<void> Session::signIn() {
  std::optional<std::string> clientId = settings_.clientId();
  if (!clientId) {
    co_await runtime::failWith(Error::invalid(std::string(kNoClientId)));
  }
  Result<TokenAnswer> authorized = co_await authorize(*clientId);
  TokenAnswer answer = co_await runtime::orReturn(std::move(authorized));
  if (!answer.refreshToken) {
    co_await runtime::failWith(Error::invalid(std::string(kNoRefreshToken)));
  }
  refreshToken_ = *answer.refreshToken;
  cache(answer);
  changed();
  const std::string instance = settings_.instance();
  Result<void> stored = co_await ports_.credentials.write(instance, *answer.refreshToken);
  if (!stored.ok()) {
    co_await runtime::failWith(std::move(stored).error());
  }
  log::info(kLog, "signIn: stored " + std::to_string(answer.refreshToken->size()) +
                      " chars in keychain[" + instance + "], access token valid " +
                      (answer.expiresIn ? std::to_string(*answer.expiresIn) : "?") + "s");
}

// ---- refresh

Task<std::string> Session::refreshAccessToken() {
  auto start = [this] { return refreshOnce(this); };
  Result<std::string> token = co_await refreshFlight_.run(start);
  co_return std::move(token);
}

Task<std::string> Session::refreshOnce(Session* self) {
  if (!self->refreshToken_) {
    co_return fail(Error::refused(std::string(kNoSession)));
  }
  const std::string used = *self->refreshToken_;
  std::optional<std::string> clientId = self->settings_.clientId();
  Result<AuthorizationServerDocument> discovered = co_await self->discover();
  AuthorizationServerDocument doc = co_await runtime::orReturn(std::move(discovered));
  Params form{{"grant_type", "refresh_token"},
              {"refresh_token", used},
              {"client_id", clientId.value_or("")}};
  Result<TokenAnswer> answered =
      co_await self->postToken(doc.tokenEndpoint, std::move(form), false);
  if (!answered.ok() && answered.error().kind == ErrorKind::Http && answered.error().status > 0) {
    if (self->refreshToken_ != used) {
      co_return fail(Error::refused(std::string(kOvertaken)));
    }
    self->forget();
    Result<void> cleared = co_await self->ports_.credentials.clear(self->settings_.instance());
    if (!cleared.ok()) {
      log::warn(kLog, "refresh: " + cleared.error().message);
    }
    co_return fail(Error::refused(std::string(kSessionEnded)));
  }
  TokenAnswer answer = co_await runtime::orReturn(std::move(answered));
  if (self->refreshToken_ != used) {
    // A sign-in replaced the session while this refresh was out: its tokens stay.
    co_return answer.accessToken;
  }
  if (answer.refreshToken && *answer.refreshToken != used) {
    self->refreshToken_ = *answer.refreshToken;
    Result<void> stored =
        co_await self->ports_.credentials.write(self->settings_.instance(), *answer.refreshToken);
    if (!stored.ok()) {
      co_await runtime::failWith(std::move(stored).error());
    }
  }
  self->cache(answer);
  co_return answer.accessToken;
}

// ---- readAccessToken and restore

Task<std::optional<std::string>> Session::readAccessToken() {
  if (auto token = usableCachedToken()) {
    co_return token;
  }
  if (!refreshToken_) {
    log::info(kLog, "readAccessToken: nothing in memory, asking the keychain");
    Result<bool> restored = co_await restore();
    if (!restored.ok() || !*restored) {
      log::info(kLog, "readAccessToken \u2192 null (the keychain has no usable credential either)");
      co_return std::optional<std::string>();
    }
    if (auto token = usableCachedToken()) {
      co_return token;
    }
  }
  if (!refreshToken_) {
    co_return std::optional<std::string>();
  }
  Result<std::string> refreshed = co_await refreshAccessToken();
  std::string token = co_await runtime::orReturn(std::move(refreshed));
  co_return std::optional<std::string>(std::move(token));
}

Task<bool> Session::restore() {
  auto start = [this] { return restoreOnce(this); };
  Result<bool> restored = co_await restoreFlight_.run(start);
  co_return std::move(restored);
}

Task<bool> Session::restoreOnce(Session* self) {
  const std::string instance = self->settings_.instance();
  const runtime::MonoTime started = self->loop_.now();
  Result<std::optional<std::string>> stored = co_await self->ports_.credentials.read(instance);
  if (!stored.ok()) {
    log::info(kLog, "restore: keychain[" + instance + "] unreadable: " + stored.error().message);
    co_return false;
  }
  log::info(kLog, "restore: keychain[" + instance + "] " +
                      (*stored ? std::to_string((*stored)->size()) + " chars" : "empty") + " in " +
                      std::to_string(elapsedMs(started, self->loop_.now())) + "ms");
  if (!*stored) {
    co_return false;
  }
  if (!self->refreshToken_) {
    self->refreshToken_ = **stored;
    self->changed();
  }
  const runtime::MonoTime refreshing = self->loop_.now();
  Result<std::string> refreshed = co_await self->refreshAccessToken();
  if (!refreshed.ok()) {
    log::info(kLog, "restore: refresh failed \u2014 " + refreshed.error().message);
    co_return false;
  }
  log::info(kLog, "restore: refreshed in " +
                      std::to_string(elapsedMs(refreshing, self->loop_.now())) + "ms, signed in");
  co_return true;
}

// ---- sign-out and profile

Task<void> Session::signOut() {
  std::optional<std::string> previous = refreshToken_;
  forget();
  if (previous) {
    background_.spawn(revoke(this, *previous));
  }
  Result<void> cleared = co_await ports_.credentials.clear(settings_.instance());
  if (!cleared.ok()) {
    co_await runtime::failWith(std::move(cleared).error());
  }
}

Task<void> Session::revoke(Session* self, std::string refreshToken) {
  Result<AuthorizationServerDocument> discovered = co_await self->discover();
  if (!discovered.ok() || !discovered->revocationEndpoint) {
    co_return;
  }
  Params form{{"token", refreshToken},
              {"token_type_hint", "refresh_token"},
              {"client_id", self->settings_.clientId().value_or("")}};
  ports::HttpRequest request{"POST",
                             *discovered->revocationEndpoint,
                             {{"Content-Type", std::string(kFormType)}},
                             formEncode(form)};
  Result<Fetched> answer = co_await self->fetch(std::move(request));
  if (!answer.ok()) {
    log::info(kLog, "signOut: revocation not sent: " + answer.error().message);
  } else if (!success(answer->status)) {
    log::info(kLog, "signOut: revocation answered " + std::to_string(answer->status));
  }
}

Task<std::optional<UserProfile>> Session::fetchUserInfo() {
  Result<std::optional<std::string>> read = co_await readAccessToken();
  std::optional<std::string> token = co_await runtime::orReturn(std::move(read));
  if (!token) {
    co_return std::optional<UserProfile>();
  }
  Result<AuthorizationServerDocument> discovered = co_await discover();
  AuthorizationServerDocument doc = co_await runtime::orReturn(std::move(discovered));
  if (!doc.userinfoEndpoint) {
    co_return std::optional<UserProfile>();
  }
  ports::HttpRequest request{
      "GET",
      *doc.userinfoEndpoint,
      {{"Authorization", "Bearer " + *token}, {"Accept", "application/json"}},
      {}};
  Result<Fetched> fetched = co_await fetch(std::move(request));
  Fetched answer = co_await runtime::orReturn(std::move(fetched));
  if (!success(answer.status)) {
    co_return std::optional<UserProfile>();
  }
  Result<json> info = parseJson(answer.body);
  if (!info.ok()) {
    co_return std::optional<UserProfile>();
  }
  co_return userProfileFromJson(*info);
}

} // namespace wrendle::client::session
