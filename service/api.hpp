// The REST API under /api/v1/ (bearer access tokens) and the connector under /connector/v1/
// (per-account connector tokens). Every success answer is a JSON body; every refusal is a 4xx
// with a plain-text reason, and changes nothing.
#pragma once

#include "service/clock.hpp"
#include "service/http_util.hpp"
#include "service/store/store.hpp"

#include <functional>
#include <httplib.h>

namespace wrendle::service {

class OAuthServer;

// Wire form of the records the client reads.
Json documentJson(const Document& d);
Json projectJson(const Project& p);
Json saveOutcomeJson(const SaveOutcome& s);

class Api {
public:
  Api(Store& store, OAuthServer& oauth, const Clock& clock);
  void install(httplib::Server& server);

  using Handler = std::function<Result<Reply>(const httplib::Request&, const Account&)>;

private:
  // Registers `handler` behind the bearer check; `idempotent` creates honour Idempotency-Key.
  void route(httplib::Server& server, const char* method, const char* pattern, Handler handler,
             bool idempotent = false);
  void connectorRoute(httplib::Server& server, const char* method, const char* pattern,
                      Handler handler);
  void installProjects(httplib::Server& server);
  void installDocuments(httplib::Server& server);
  void installVersionsAndAnnotations(httplib::Server& server);
  void installTrash(httplib::Server& server);
  void installConnector(httplib::Server& server);

  Store& store_;
  OAuthServer& oauth_;
  const Clock& clock_;
};

} // namespace wrendle::service
