// ServiceClient: the one way the core calls the service's REST interface under /api/v1/. It
// asks the token provider for a bearer token before every request, encodes JSON bodies, turns
// every refusal into an ApiError (api_error.hpp) and decodes the answer. The named operations
// (operations.hpp) are built on its five verbs.
//
// Request composition, every call:
//   1. token from the provider; none: ApiError(401, "No session"), nothing sent
//   2. URL: the service origin + path
//   3. headers: the caller's, then Authorization "Bearer <token>" (replacing a caller's), then
//      Content-Type application/json only when there is a body ({} counts; GET/DELETE have none)
//   4. 2xx: the body decoded as JSON (an empty or malformed body fails, Invalid)
//   5. otherwise: the body read as text (unreadable counts as empty); for 401, 403 and 404 one
//      Warn line with the token's claims (never the token); then ApiError(status, message)
//
// Network failures keep the transport's kind (Offline, Tls, Timeout, Cancelled) and are never
// an ApiError, so the offline store can keep a change on the device.
//
// Relative calls: forward() is the page's `fetch('/api/v1/...')` made inside the core: the same
// token rule, but the answer (any status) streams back as it comes, for the page to read.
//
// Loop thread only. The HTTP port and the loop outlive the client.
#pragma once

#include "base/json.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/task.hpp"
#include "client/ports/http_client.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace wrendle::client::service {

// Yields the current access token, or nothing (then the call fails "No session"). Consulted
// afresh for every request, so a refreshed token is used at once.
using TokenProvider = std::function<runtime::Task<std::optional<std::string>>()>;

// A refusal's body is a reason, not data: beyond this it is cut before it is read further.
inline constexpr std::size_t kMaxErrorBodyBytes = 1u << 20;

// "Not signed in: {path} needs a Wrendle session."
std::string notSignedInMessage(std::string_view path);

class ServiceClient {
public:
  ServiceClient(runtime::EventLoop& loop, ports::HttpClient& http, std::string serviceOrigin);

  // Until one is installed every call fails "No session" without touching the network.
  void setTokenProvider(TokenProvider provider) { tokens_ = std::move(provider); }
  const std::string& origin() const { return origin_; }

  runtime::Task<json> get(std::string path, ports::HeaderList headers = {});
  runtime::Task<json> post(std::string path, json body, ports::HeaderList headers = {});
  runtime::Task<json> put(std::string path, json body, ports::HeaderList headers = {});
  runtime::Task<json> patch(std::string path, json body, ports::HeaderList headers = {});
  runtime::Task<json> del(std::string path, ports::HeaderList headers = {});

  // Any verb; `body` nullopt sends none.
  runtime::Task<json> call(std::string method, std::string path, std::optional<json> body,
                           ports::HeaderList headers);

  // A relative call from the page: `pathAndQuery` starts with /api/v1/; the caller's headers
  // are kept except Authorization; the answer comes back unread, whatever its status. Without
  // a token it fails (Refused) with notSignedInMessage(path).
  runtime::Task<ports::HttpResponse> forward(std::string method, std::string pathAndQuery,
                                             ports::HeaderList headers, std::string body,
                                             runtime::CancellationToken token = {});
  // forward()'s request, not sent: for a transport of the page's own (the shell's proxy, which
  // streams the answer to the page). Refuses a path outside /api/v1/ or one with characters a
  // request target cannot carry (Invalid).
  runtime::Task<ports::HttpRequest> relativeRequest(std::string method, std::string pathAndQuery,
                                                    ports::HeaderList headers, std::string body);

private:
  runtime::Task<std::optional<std::string>> token();

  runtime::EventLoop& loop_;
  ports::HttpClient& http_;
  std::string origin_;
  TokenProvider tokens_;
};

} // namespace wrendle::client::service
