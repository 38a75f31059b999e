// How an endpoint is registered. Every route under /api/v1/ passes the bearer check, every
// connector route the connector-token check; then the body limit of the route, then the
// request struct's fromJson, and only then the handler. A handler answers JSON text or an
// Error (a 4xx with its plain-text message; a 5xx is logged and answered without details).
//
//   routes.route<RenameDocument>(Method::Put, "/api/v1/documents/([^/]+)",
//                                [&](const Call& call, const RenameDocument& body) { ... });
//
// A request struct has `static Result<T> fromJson(const JsonBody&)` that checks every field.
#pragma once

#include "base/result.hpp"
#include "service/api/body.hpp"
#include "service/chat/model.hpp"
#include "service/clock.hpp"
#include "service/store/store.hpp"

#include <functional>
#include <httplib.h>
#include <string>
#include <vector>

namespace wrendle::service {
class OAuthServer;
}

namespace wrendle::service::api {

enum class Method { Get, Post, Put, Patch, Delete };

// Bodies of everything but content saves: names, titles, notes, briefs (200,000 bytes at most,
// up to 6 bytes each once escaped) and id lists. Anything larger is refused before it is parsed.
constexpr size_t kSmallBodyBytes = 2u << 20;
// Content saves carry a whole document, its tree and its plain text.
constexpr size_t kContentBodyBytes = 16u << 20;

struct RouteOptions {
  size_t maxBodyBytes = kSmallBodyBytes;
  bool idempotent = false; // a create that honours Idempotency-Key
};

// A success answer: the status and the JSON text of the body.
struct Answer {
  Answer() = default;
  Answer(int s, std::string b) : status(s), body(std::move(b)) {}

  int status = 200;
  std::string body = "{}";
  std::string contentType = "application/json"; // a file download names its own
  std::string contentDisposition;               // set for a file download
  // Set for a streamed answer (server-sent events): called until it calls sink.done() or answers
  // false; `body` is then not sent.
  httplib::ContentProviderWithoutLength stream;
};

// What a handler sees of the request.
struct Call {
  const httplib::Request& req;
  const Account& account;
  // The sign-in session (refresh-token family) of the access token; empty on the connector.
  const std::string& session;
  // The first capture of the route's pattern (the id in the path).
  std::string id() const { return req.matches[1].str(); }
};

// Makes the model of a chat turn that names the author's provider.
using ModelFactory = std::function<std::unique_ptr<chat::Model>(const chat::ProviderConfig&)>;

// What the handlers work with.
struct ApiContext {
  Store& store;
  OAuthServer& oauth;
  const Clock& clock;
  ModelFactory chatModels; // may be empty
};

class Routes {
public:
  using Handler = std::function<Result<Answer>(const Call&)>;

  Routes(httplib::Server& server, ApiContext context) : server_(server), context_(context) {}
  ApiContext& context() { return context_; }

  // A route behind the bearer access-token check, without a body (or one it does not read).
  void route(Method method, const char* pattern, Handler handler, RouteOptions options = {});
  // A route whose body is read as `Body` (Body::fromJson) before `handler` runs.
  template <typename Body, typename F>
  void route(Method method, const char* pattern, F handler, RouteOptions options = {}) {
    route(method, pattern, withBody<Body>(std::move(handler)), options);
  }
  // A route of the connector: the account's connector token instead of an access token.
  void connector(Method method, const char* pattern, Handler handler, RouteOptions options = {});
  template <typename Body, typename F>
  void connector(Method method, const char* pattern, F handler, RouteOptions options = {}) {
    connector(method, pattern, withBody<Body>(std::move(handler)), options);
  }

private:
  template <typename Body, typename F> static Handler withBody(F handler) {
    return [handler = std::move(handler)](const Call& call) -> Result<Answer> {
      auto json = JsonBody::parse(call.req.body);
      if (!json)
        return json.error();
      auto body = Body::fromJson(*json);
      if (!body)
        return body.error();
      return handler(call, *body);
    };
  }
  void add(Method method, const char* pattern,
           std::function<void(const httplib::Request&, httplib::Response&)> h);
  void answer(const httplib::Request& req, httplib::Response& res, const Account& account,
              const std::string& session, const Handler& handler, const RouteOptions& options);

  httplib::Server& server_;
  ApiContext context_;
};

// The longest Idempotency-Key kept.
constexpr size_t kMaxIdempotencyKeyBytes = 200;

} // namespace wrendle::service::api
