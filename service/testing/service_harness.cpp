#include "service/testing/service_harness.hpp"

#include "service/crypto.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace wrendle::service::testing {

TempDir::TempDir() {
  const char* root = std::getenv("WRENDLE_TEST_ROOT");
  std::string pattern =
      (root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path()) /
      "wrendle-service.XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

RunningService::RunningService(const std::filesystem::path& dataDir, const Clock& clock,
                               ServiceConfig config) {
  config.dataDir = dataDir;
  config.host = "127.0.0.1";
  config.port = 0;
  config.threads = 24;
  // Under sanitizers on a busy machine a thread can stall for seconds. The service's 10 s wait
  // for a sending client, and httplib's 5 s wait for room to send on the client's side, then
  // cut a multi-megabyte body off mid-way (status 0 on the client, 400 and a closed connection
  // on the service); tests wait as long for every direction as for an answer.
  config.readTimeoutS = std::max(config.readTimeoutS, 60);
  auto service = Service::open(config, clock);
  if (!service)
    throw std::runtime_error("service did not open: " + service.error().message);
  service_ = std::move(*service);
  auto port = service_->bind();
  if (!port)
    throw std::runtime_error("service did not bind: " + port.error().message);
  port_ = *port;
  thread_ = std::thread([this] {
    service_->run();
    finished_ = true;
  });
}

RunningService::~RunningService() {
  // stop() only takes effect once the accept loop runs; wait for it to start.
  while (!service_->running() && !finished_)
    std::this_thread::yield();
  service_->stop();
  thread_.join();
}

std::unique_ptr<httplib::Client> RunningService::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  c->set_read_timeout(30, 0);
  c->set_write_timeout(30, 0);
  c->set_keep_alive(true);
  c->set_tcp_nodelay(true); // see ApiSession
  return c;
}

Pkce makePkce() {
  Pkce p;
  p.verifier = randomUrlSafe(32);
  p.challenge = base64UrlEncode(sha256(p.verifier));
  return p;
}

namespace {

std::string hiddenValue(const std::string& html, const std::string& name) {
  const std::string marker = "name=\"" + name + "\" value=\"";
  const auto at = html.find(marker);
  if (at == std::string::npos)
    return {};
  const auto start = at + marker.size();
  return html.substr(start, html.find('"', start) - start);
}

std::string cookieFrom(const httplib::Result& res, const std::string& name) {
  const std::string header = res->get_header_value("Set-Cookie");
  if (header.rfind(name + "=", 0) != 0)
    return {};
  return header.substr(name.size() + 1, header.find(';') - name.size() - 1);
}

} // namespace

Result<RedirectQuery> authorize(httplib::Client& client, const AuthorizeParams& p,
                                const std::string& email, const std::string& password,
                                const std::string& name) {
  httplib::Params query = {{"response_type", "code"},
                           {"client_id", p.clientId},
                           {"redirect_uri", p.redirectUri},
                           {"scope", p.scope},
                           {"state", p.state},
                           {"code_challenge", p.codeChallenge},
                           {"code_challenge_method", "S256"},
                           {"prompt", "login"}};
  if (!p.nonce.empty())
    query.emplace("nonce", p.nonce);
  auto page = client.Get(httplib::append_query_params("/oauth/authorize", query));
  if (!page)
    return Error::offline("no answer from the authorisation page");
  if (page->status == 302)
    return Error{ErrorKind::Refused, page->get_header_value("Location"), 302};
  if (page->status != 200)
    return Error{ErrorKind::Refused, page->body, page->status};
  const std::string csrf = hiddenValue(page->body, "csrf");
  httplib::Params form = query;
  form.erase("prompt");
  form.emplace("csrf", csrf);
  form.emplace("action", hiddenValue(page->body, "action"));
  form.emplace("email", email);
  form.emplace("password", password);
  if (!name.empty())
    form.emplace("name", name);
  const httplib::Headers headers = {{"Cookie", "wrendle_csrf=" + cookieFrom(page, "wrendle_csrf")}};
  auto posted = client.Post("/oauth/authorize", headers, form);
  if (!posted)
    return Error::offline("no answer from the sign-in form");
  if (posted->status != 302)
    return Error{ErrorKind::Refused, posted->body, posted->status};
  const std::string location = posted->get_header_value("Location");
  const auto q = location.find('?');
  RedirectQuery out;
  if (q != std::string::npos)
    httplib::detail::parse_query_text(location.substr(q + 1), out);
  out.emplace("_location", location.substr(0, q));
  return out;
}

std::pair<int, nlohmann::json> tokenRequest(httplib::Client& client, const httplib::Params& form) {
  auto res = client.Post("/oauth/token", form);
  if (!res)
    return {0, nullptr};
  return {res->status, nlohmann::json::parse(res->body, nullptr, false)};
}

Result<Tokens> signIn(httplib::Client& client, const std::string& email,
                      const std::string& password) {
  const Pkce pkce = makePkce();
  AuthorizeParams params;
  params.codeChallenge = pkce.challenge;
  auto redirect = authorize(client, params, email, password);
  if (!redirect)
    return redirect.error();
  const auto code = redirect->find("code");
  if (code == redirect->end())
    return Error::refused("the sign-in redirected without a code");
  auto [status, body] = tokenRequest(client, {{"grant_type", "authorization_code"},
                                              {"code", code->second},
                                              {"redirect_uri", params.redirectUri},
                                              {"client_id", params.clientId},
                                              {"code_verifier", pkce.verifier}});
  if (status != 200 || !body.is_object())
    return Error{ErrorKind::Refused, body.dump(), status};
  return Tokens{body.value("access_token", ""), body.value("refresh_token", ""),
                body.value("expires_in", int64_t{0})};
}

httplib::Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

ApiSession::ApiSession(int port, std::string accessToken)
    : client_("127.0.0.1", port), token_(std::move(accessToken)) {
  client_.set_read_timeout(60, 0);
  client_.set_write_timeout(60, 0);
  client_.set_keep_alive(true);
  // httplib writes a request's head and its body in two writes. With Nagle's algorithm the body
  // then waits for the acknowledgement of the head, which the server's kernel delays by up to
  // 40 ms: every request with a body took ~44 ms on loopback, whatever the service did. Browsers
  // and curl (the desktop client) turn Nagle off too.
  client_.set_tcp_nodelay(true);
}

Answer ApiSession::raw(const std::string& method, const std::string& path, const std::string& body,
                       const httplib::Headers& extra) {
  httplib::Headers headers = bearer(token_);
  headers.insert(extra.begin(), extra.end());
  httplib::Result res{nullptr, httplib::Error::Unknown};
  if (method == "GET")
    res = client_.Get(path, headers);
  else if (method == "POST")
    res = client_.Post(path, headers, body, "application/json");
  else if (method == "PUT")
    res = client_.Put(path, headers, body, "application/json");
  else if (method == "PATCH")
    res = client_.Patch(path, headers, body, "application/json");
  else
    res = client_.Delete(path, headers);
  Answer a;
  if (!res) {
    a.text = httplib::to_string(res.error());
    return a;
  }
  a.status = res->status;
  a.text = res->body;
  a.json = nlohmann::json::parse(res->body, nullptr, false);
  return a;
}

Answer ApiSession::get(const std::string& path) {
  return raw("GET", path, "");
}
Answer ApiSession::post(const std::string& path, const nlohmann::json& body,
                        const httplib::Headers& extra) {
  return raw("POST", path, body.dump(), extra);
}
Answer ApiSession::put(const std::string& path, const nlohmann::json& body) {
  return raw("PUT", path, body.dump());
}
Answer ApiSession::patch(const std::string& path, const nlohmann::json& body) {
  return raw("PATCH", path, body.dump());
}
Answer ApiSession::del(const std::string& path) {
  return raw("DELETE", path, "");
}

} // namespace wrendle::service::testing
