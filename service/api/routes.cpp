#include "service/api/routes.hpp"

#include "base/log.hpp"
#include "service/crypto.hpp"
#include "service/http_util.hpp"
#include "service/oauth_server.hpp"

namespace wrendle::service::api {
namespace {

Error tooLarge() {
  return Error{ErrorKind::Invalid, "The request body is too large.", 413};
}

void send(const httplib::Request& req, httplib::Response& res, Result<Answer>&& answer) {
  if (!answer) {
    if (httpStatusFor(answer.error()) >= 500)
      log::error("api", req.method + " " + req.path + ": " + answer.error().message);
    return sendError(res, answer.error());
  }
  res.status = answer->status;
  if (!answer->contentDisposition.empty())
    res.set_header("Content-Disposition", answer->contentDisposition);
  if (answer->stream) {
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(answer->contentType, answer->stream);
    return;
  }
  // The body is moved, not copied: a workspace answer runs to megabytes.
  res.body = std::move(answer->body);
  res.set_header("Content-Type", answer->contentType);
}

} // namespace

void Routes::add(Method method, const char* pattern,
                 std::function<void(const httplib::Request&, httplib::Response&)> h) {
  switch (method) {
  case Method::Get:
    server_.Get(pattern, std::move(h));
    break;
  case Method::Post:
    server_.Post(pattern, std::move(h));
    break;
  case Method::Put:
    server_.Put(pattern, std::move(h));
    break;
  case Method::Patch:
    server_.Patch(pattern, std::move(h));
    break;
  case Method::Delete:
    server_.Delete(pattern, std::move(h));
    break;
  }
}

void Routes::answer(const httplib::Request& req, httplib::Response& res, const Account& account,
                    const std::string& session, const Handler& handler,
                    const RouteOptions& options) {
  if (req.body.size() > options.maxBodyBytes)
    return sendError(res, tooLarge());
  const Call call{req, account, session};
  const std::string key = req.get_header_value("Idempotency-Key");
  if (!options.idempotent || key.empty()) {
    send(req, res, handler(call));
    releaseLargeParser();
    return;
  }
  if (key.size() > kMaxIdempotencyKeyBytes)
    return sendError(res, Error::invalid("Idempotency-Key is too long"));
  const std::string fingerprint = req.method + " " + req.path + " " + secretDigest(req.body);
  const auto create = [&]() -> Result<StoredReply> {
    auto reply = handler(call);
    if (!reply)
      return reply.error();
    return StoredReply{reply->status, std::move(reply->body)};
  };
  auto stored = context_.store.replays().runOnce(account.id, key, fingerprint, create);
  releaseLargeParser();
  if (!stored)
    return send(req, res, Result<Answer>(stored.error()));
  send(req, res, Answer{stored->status, std::move(stored->body)});
}

void Routes::route(Method method, const char* pattern, Handler handler, RouteOptions options) {
  add(method, pattern,
      [this, handler = std::move(handler), options](const httplib::Request& req,
                                                    httplib::Response& res) {
        auto session = context_.oauth.authenticateSession(req);
        if (!session)
          return OAuthServer::sendUnauthorised(res, session.error());
        answer(req, res, session->account, session->family, handler, options);
      });
}

void Routes::connector(Method method, const char* pattern, Handler handler, RouteOptions options) {
  add(method, pattern,
      [this, handler = std::move(handler), options](const httplib::Request& req,
                                                    httplib::Response& res) {
        auto account = context_.oauth.authenticateConnector(req);
        if (!account)
          return OAuthServer::sendUnauthorised(res, account.error());
        static const std::string kNoSession;
        answer(req, res, *account, kNoSession, handler, options);
      });
}

} // namespace wrendle::service::api
