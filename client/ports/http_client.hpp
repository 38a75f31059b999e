// HttpClient: how the client core reaches the network. Every request of the core (the service,
// the identity provider) goes through it; the shell implements it on its own HTTP client.
//
//   HttpRequest request{.method = "GET", .url = origin + "/api/v1/projects"};
//   Result<HttpResponse> r = co_await http.send(std::move(request), token);
//   if (!r.ok()) { ... r.error().kind: Offline, Tls, Timeout, Cancelled, Http, Invalid ... }
//   Result<std::string> body = co_await r->body.readAll(kMaxJsonBodyBytes, token);
//
// send() resumes once the response head has arrived; the body is then pulled on demand with
// HttpBody::read() (chat streams) or read whole with readAll(). Any status, 4xx and 5xx
// included, is a response, not an error: mapping statuses to errors is the caller's business.
//
// Failures carry an ErrorKind:
//   Offline    the host name did not resolve, the connection was refused or dropped
//   Tls        the TLS handshake or the certificate check failed
//   Timeout    a connect, low-speed or overall limit of the transport was hit
//   Cancelled  the token was cancelled (the transport's request is cancelled with it)
//   Http       the peer broke the protocol (a malformed answer, too many redirects)
//   Invalid    the request itself was malformed (bad URL, method or header); also a body
//              larger than readAll's limit
//
// Threads: call everything on the core's loop thread; tasks resume there. An HttpClient must
// outlive the requests and bodies it handed out.
#pragma once

#include "base/result.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/task.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::client::ports {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;    // absolute http or https URL
  HeaderList headers; // sent in this order; names and values must not contain CR, LF or NUL
  std::string body;   // bytes; empty means no body
};

// The final response's status line and headers, after redirects.
struct HttpResponseHead {
  int status = 0;
  std::string statusText; // the reason phrase; empty over HTTP/2
  std::string url;        // the final URL after redirects
  HeaderList headers;     // in the order received; repeated names stay separate entries

  // The first header named `name` (compared case-insensitively), or nullopt.
  std::optional<std::string_view> header(std::string_view name) const;
};

// A response body, read piece by piece. Move-only; dropping it before the end cancels the rest
// of the transfer (a consumer that stops reading frees the connection).
class HttpBody {
public:
  // What an implementation provides: the transport's next piece, nullopt at the end.
  class Source {
  public:
    virtual ~Source() = default; // cancels an unfinished body
    runtime::Task<std::optional<std::string>> next(runtime::CancellationToken token) {
      return nextImpl(std::move(token));
    }

  private:
    virtual runtime::Task<std::optional<std::string>> nextImpl(runtime::CancellationToken) = 0;
  };

  // An empty body: the first read answers the end.
  HttpBody() = default;
  explicit HttpBody(std::unique_ptr<Source> source) : source_(std::move(source)) {}
  HttpBody(HttpBody&&) noexcept = default;
  HttpBody& operator=(HttpBody&&) noexcept = default;

  // The next bytes (never empty), or nullopt once the body has ended. After the end or a
  // failure every later read answers the end. One read at a time.
  runtime::Task<std::optional<std::string>> read(runtime::CancellationToken token = {});

  // The whole rest of the body. More than `maxBytes` fails (Invalid) and cancels the transfer,
  // so an answer that never ends cannot grow memory without bound.
  runtime::Task<std::string> readAll(std::size_t maxBytes, runtime::CancellationToken token = {});

private:
  std::unique_ptr<Source> source_; // null: ended (or never had a body)
};

struct HttpResponse {
  HttpResponseHead head;
  HttpBody body;
};

// JSON answers of the service are small; anything beyond this is not an answer we can use.
inline constexpr std::size_t kMaxJsonBodyBytes = 64u << 20;

class HttpClient {
public:
  virtual ~HttpClient() = default;

  // Sends `request` and resumes with the response head and its unread body, or the failure.
  // Cancelling `token` before the head has arrived ends the wait with Cancelled and cancels the
  // transport's request; it does not affect reading the body (read() takes its own token).
  runtime::Task<HttpResponse> send(HttpRequest request, runtime::CancellationToken token = {}) {
    return sendImpl(std::move(request), std::move(token));
  }

private:
  virtual runtime::Task<HttpResponse> sendImpl(HttpRequest request,
                                               runtime::CancellationToken token) = 0;
};

} // namespace wrendle::client::ports
