// wrendle-service: the OAuth 2.0 authorisation server and the REST API under /api/v1/, served
// with cpp-httplib over the SQLite store.
#pragma once

#include "base/result.hpp"
#include "service/chat/model.hpp"
#include "service/clock.hpp"
#include "service/crypto.hpp"
#include "service/http/guarded_server.hpp"
#include "service/store/store.hpp"

#include <filesystem>
#include <functional>
#include <httplib.h>
#include <memory>
#include <string>
#include <vector>

namespace wrendle::service {

struct ServiceConfig {
  std::filesystem::path dataDir;
  // A PostgreSQL database (libpq URI, postgresql://...) that keeps everything, the signing key
  // included, so that any number of processes can serve it; empty: SQLite in dataDir.
  std::string database;
  int databaseConnections = 16; // per process; the server's max_connections bounds the sum
  std::string host = "127.0.0.1";
  int port = 5300; // 0: any free port
  // The public origin named in discovery and in the tokens' `iss`; when empty,
  // "http://{host}:{port}" once the port is bound.
  std::string origin;
  // The desktop client's OAuth identifier.
  std::string clientId = "wrendle-desktop";
  // Registered redirect addresses. A loopback one (127.0.0.1 or [::1]) matches any port.
  std::vector<std::string> redirectUris = {"http://127.0.0.1/callback", "http://[::1]/callback"};
  int64_t accessTokenTtlS = 3600;
  int64_t refreshTokenTtlS = 60LL * 86400;
  int64_t authCodeTtlS = 60;
  int threads = 64; // keep-alive connections hold a thread each
  size_t maxBodyBytes = 16u << 20;
  int readTimeoutS = 10;
  int keepAliveTimeoutS = 2;
  // The request head's deadline and the cap on one address's connections (http/guarded_server.hpp).
  http::ConnectionLimits connections;
  // The provider models of chat turns that name the author's provider; empty: such turns answer
  // an error in the stream and the built-in assistant still serves turns without one.
  std::function<std::unique_ptr<chat::Model>(const chat::ProviderConfig&)> chatModels;
};

class OAuthServer;
class Api;

class Service {
public:
  // Creates the data directory (0700), opens the database and the signing key.
  static Result<std::unique_ptr<Service>> open(ServiceConfig config, const Clock& clock);
  ~Service();

  // Binds the listening socket (SO_REUSEADDR only); answers the port.
  Result<int> bind();
  // Serves until stop(); false when the socket failed.
  bool run();
  void stop();
  bool running() const { return server_.is_running(); }

  const ServiceConfig& config() const { return config_; }
  Store& store() { return *store_; }
  int port() const { return port_; }

  // Creates a local account (the password is hashed with Argon2id).
  Result<Account> addAccount(const std::string& email, const std::string& name,
                             const std::string& password);

private:
  Service(ServiceConfig config, const Clock& clock);

  ServiceConfig config_;
  const Clock& clock_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<TokenSigner> signer_;
  std::unique_ptr<OAuthServer> oauth_;
  std::unique_ptr<Api> api_;
  http::GuardedServer server_;
  int port_ = 0;
  int listenSocket_ = -1;
};

// Checks and normalises a new account's fields (email lower-cased and trimmed, name trimmed,
// password at least 8 bytes).
Result<void> validateNewAccount(std::string& email, std::string& name, const std::string& password);

// The log line writer: "wrendle-service: " + line on standard error. Never pass secrets.
void logLine(const std::string& line);

} // namespace wrendle::service
