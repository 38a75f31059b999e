#include "service/service.hpp"

#include "base/log.hpp"
#include "service/api/api.hpp"
#include "service/http_util.hpp"
#include "service/oauth_server.hpp"
#include "service/pg/pg_store.hpp"
#include "service/store/sqlite/sqlite_store.hpp"

#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace wrendle::service {

void logLine(const std::string& line) {
  log::info("service", line);
}

Result<void> validateNewAccount(std::string& email, std::string& name,
                                const std::string& password) {
  constexpr size_t kMinPasswordBytes = 8;
  constexpr size_t kMaxPasswordBytes = 1024;
  email = trimmed(email);
  for (auto& c : email)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  name = trimmed(name);
  const auto at = email.find('@');
  if (email.size() > 254 || at == std::string::npos || at == 0 || at + 1 >= email.size() ||
      email.find_first_of(" \t\r\n") != std::string::npos)
    return Error::invalid("Enter a valid email address.");
  if (name.empty() || name.size() > 200)
    return Error::invalid("Enter a name of up to 200 characters.");
  if (password.size() < kMinPasswordBytes || password.size() > kMaxPasswordBytes)
    return Error::invalid("The password must have at least 8 characters.");
  return {};
}

namespace {

// The store: PostgreSQL when a database is configured (any number of processes may serve it),
// else SQLite in the data directory.
Result<std::unique_ptr<Store>> openStore(const ServiceConfig& config, const Clock& clock) {
  if (config.database.empty()) {
    auto store = SqliteStore::open(config.dataDir / "service.db", clock);
    if (!store)
      return store.error();
    return std::unique_ptr<Store>(std::move(*store));
  }
  auto store = PgStore::open(config.database, clock, config.databaseConnections);
  if (!store)
    return store.error();
  return std::unique_ptr<Store>(std::move(*store));
}

// The token-signing key lives in the store, shared by every process serving it; a key file an
// older version left in the data directory is taken over so that its tokens stay good.
Result<std::unique_ptr<TokenSigner>> openSigner(const ServiceConfig& config, AuthStore& auth) {
  auto keyFile = TokenSigner::readKeyFile(config.dataDir / "signing.key");
  if (!keyFile)
    return keyFile.error();
  auto secret = auth.signingSecret(keyFile->value_or(TokenSigner::generateSecretKey()));
  if (!secret)
    return secret.error();
  auto signer = TokenSigner::fromSecretKey(*secret);
  if (!signer)
    return signer.error();
  return std::make_unique<TokenSigner>(std::move(*signer));
}

} // namespace

Service::Service(ServiceConfig config, const Clock& clock)
    : config_(std::move(config)), clock_(clock) {}

Service::~Service() {
  stop();
}

Result<std::unique_ptr<Service>> Service::open(ServiceConfig config, const Clock& clock) {
  if (!initCrypto())
    return Error::internal("libsodium could not be initialised");
  std::error_code ec;
  std::filesystem::create_directories(config.dataDir, ec);
  if (ec)
    return Error::io("could not create " + config.dataDir.string() + ": " + ec.message());
  ::chmod(config.dataDir.c_str(), 0700);
  std::unique_ptr<Service> service(new Service(std::move(config), clock));
  auto store = openStore(service->config_, clock);
  if (!store)
    return store.error();
  service->store_ = std::move(*store);
  auto signer = openSigner(service->config_, service->store_->auth());
  if (!signer)
    return signer.error();
  service->signer_ = std::move(*signer);
  service->oauth_ = std::make_unique<OAuthServer>(service->config_, service->store_->auth(),
                                                  *service->signer_, clock);
  service->api_ =
      std::make_unique<Api>(*service->store_, *service->oauth_, clock, service->config_.chatModels);
  return service;
}

Result<Account> Service::addAccount(const std::string& email, const std::string& name,
                                    const std::string& password) {
  std::string e = email, n = name;
  if (auto valid = validateNewAccount(e, n, password); !valid)
    return valid.error();
  auto hash = hashPassword(password);
  if (!hash)
    return hash.error();
  return store_->auth().createAccount(e, n, *hash);
}

Result<int> Service::bind() {
  auto& s = server_;
  // cpp-httplib's default also sets SO_REUSEPORT, which lets a second process share the port.
  // Only the listening socket passes through here.
  s.set_socket_options([this](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket_ = sock;
  });
  s.setLimits(config_.connections);
  s.set_keep_alive_timeout(config_.keepAliveTimeoutS);
  s.set_keep_alive_max_count(1000);
  s.set_read_timeout(config_.readTimeoutS, 0);
  s.set_write_timeout(config_.readTimeoutS, 0);
  s.set_payload_max_length(config_.maxBodyBytes);
  s.set_tcp_nodelay(true);
  const size_t threads = static_cast<size_t>(std::max(2, config_.threads));
  s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown exception";
        try {
          if (ep)
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        log::error("service", "internal error in " + req.method + " " + req.path + ": " + what);
        sendError(res, Error::internal(what));
      });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty())
      return;
    const char* text = res.status == 404   ? "There is nothing at this address."
                       : res.status == 413 ? "The request body is too large."
                                           : "The request could not be handled.";
    res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
  });
  s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // Paths carry ids only; queries (codes, states) and bodies are never logged.
    log::info("http", req.method + " " + req.path + " " + std::to_string(res.status));
  });
  oauth_->install(s);
  api_->install(s);

  if (config_.port == 0) {
    port_ = s.bind_to_any_port(config_.host);
    if (port_ <= 0)
      return Error::io("could not bind " + config_.host);
  } else {
    if (!s.bind_to_port(config_.host, config_.port))
      return Error::io("could not bind " + config_.host + ":" + std::to_string(config_.port) +
                       " (is another service running there?)");
    port_ = config_.port;
  }
  // cpp-httplib listens with a backlog of 5: when more clients connect at once than that (50
  // writers opening their connections), the kernel drops their SYNs and each retries after a
  // second. Listening again on the bound socket only raises the queue's length.
  if (listenSocket_ >= 0)
    ::listen(listenSocket_, SOMAXCONN);
  if (config_.origin.empty()) {
    const bool v6 = config_.host.find(':') != std::string::npos;
    config_.origin =
        "http://" + (v6 ? "[" + config_.host + "]" : config_.host) + ":" + std::to_string(port_);
  }
  while (!config_.origin.empty() && config_.origin.back() == '/')
    config_.origin.pop_back();
  if (auto purged = store_->trash().purgeExpiredTrash(); purged && *purged > 0)
    logLine("trash: purged " + std::to_string(*purged) + " expired items");
  return port_;
}

bool Service::run() {
  return server_.listen_after_bind();
}

void Service::stop() {
  server_.stop();
}

} // namespace wrendle::service
