// Test and load-generator support: a service running in-process on an ephemeral 127.0.0.1 port
// over a temporary data directory, and a plain HTTP client that signs in through the service's
// own sign-in page and token endpoint, the way a browser and the desktop client would.
#pragma once

#include "base/result.hpp"
#include "service/clock.hpp"
#include "service/service.hpp"

#include <atomic>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace wrendle::service::testing {

// A fresh directory under $WRENDLE_TEST_ROOT (else the system temp directory), removed with it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

class RunningService {
public:
  // Starts a service on 127.0.0.1:0 over `dataDir` with `clock`; `config` gives the rest.
  RunningService(const std::filesystem::path& dataDir, const Clock& clock,
                 ServiceConfig config = {});
  ~RunningService();

  Service& service() { return *service_; }
  int port() const { return port_; }
  const std::string& origin() const { return service_->config().origin; }
  std::unique_ptr<httplib::Client> client() const;

private:
  std::unique_ptr<Service> service_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  int port_ = 0;
};

// One service for a whole test suite, on the system clock over a data directory of its own:
// a suite's SetUpTestSuite starts it and its TearDownTestSuite stops it.
class SuiteService {
public:
  RunningService& start() {
    dir_.emplace();
    service_.emplace(dir_->path(), clock_);
    return *service_;
  }
  void stop() {
    service_.reset();
    dir_.reset();
  }

private:
  SystemClock clock_;
  std::optional<TempDir> dir_;
  std::optional<RunningService> service_;
};

struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce makePkce();

struct AuthorizeParams {
  std::string clientId = "wrendle-desktop";
  std::string redirectUri = "http://127.0.0.1:49152/callback";
  std::string scope = "openid profile email offline_access";
  std::string state = "state-1234567890";
  std::string nonce; // sent when not empty
  std::string codeChallenge;
};

// The query parameters of the address the sign-in redirected to (code and state, or error).
using RedirectQuery = httplib::Params;

// Opens the authorisation page, fills in the form (setup when `name` is given) and answers the
// query of the redirect; Refused with the page's status when the service did not redirect.
Result<RedirectQuery> authorize(httplib::Client& client, const AuthorizeParams& params,
                                const std::string& email, const std::string& password,
                                const std::string& name = "");

// POSTs a form to /oauth/token; answers status and JSON body.
std::pair<int, nlohmann::json> tokenRequest(httplib::Client& client, const httplib::Params& form);

struct Tokens {
  std::string accessToken;
  std::string refreshToken;
  int64_t expiresIn = 0;
};

// The whole sign-in: authorisation with PKCE, then the code exchange.
Result<Tokens> signIn(httplib::Client& client, const std::string& email,
                      const std::string& password);

// Authorization header for a bearer token.
httplib::Headers bearer(const std::string& token);

// An answer from the API: status, the body as text and, when it is JSON, parsed.
struct Answer {
  int status = 0;   // 0: no answer arrived
  std::string text; // without an answer, what went wrong on the way
  nlohmann::json json;
};

// Calls /api/v1/ as one signed-in account over its own keep-alive connection.
class ApiSession {
public:
  ApiSession(int port, std::string accessToken);
  Answer get(const std::string& path);
  Answer post(const std::string& path, const nlohmann::json& body,
              const httplib::Headers& extra = {});
  Answer put(const std::string& path, const nlohmann::json& body);
  Answer patch(const std::string& path, const nlohmann::json& body);
  Answer del(const std::string& path);
  // Any method with a body sent exactly as given.
  Answer raw(const std::string& method, const std::string& path, const std::string& body,
             const httplib::Headers& extra = {});
  const std::string& token() const { return token_; }

private:
  httplib::Client client_;
  std::string token_;
};

} // namespace wrendle::service::testing
