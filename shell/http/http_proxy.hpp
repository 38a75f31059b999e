// HttpProxy: the bridge commands through which the page sends its network requests when it runs
// inside the shell. Independent of GTK: the bridge hands it the arguments and a reply callback.
//
// Commands (arguments are JSON objects; "rid" is a positive integer handle):
//   | command                | arguments                   | answer                               |
//   |------------------------|-----------------------------|--------------------------------------|
//   | http_fetch             | clientConfig                | rid of the new request               |
//   | http_fetch_send        | rid (a request)             | {status, statusText, url, headers,   |
//   |                        |                             |  rid} once the response head arrives;|
//   |                        |                             |  that rid is a NEW handle: the body  |
//   | http_fetch_read_body   | rid (a body)                | [bytes..., 0] the next piece, or [1] |
//   |                        |                             |  the end (the body is then closed)   |
//   | http_fetch_cancel      | rid (a request)             | null; closes the request and body    |
//   | http_fetch_cancel_body | rid (a body)                | null; closes the body and request    |
//
// clientConfig:
//   | field   | type                             | meaning                                |
//   |---------|----------------------------------|----------------------------------------|
//   | method  | string                           | HTTP method (a token)                  |
//   | url     | string                           | absolute URL inside the ProxyScope, or |
//   |         |                                  | a service path (see setServiceCalls)   |
//   | headers | [[name, value], ...], optional   | request headers, sent in order         |
//   | data    | [byte 0-255, ...] or null, opt.  | request body; null or absent: none     |
// maxRedirections, connectTimeout, proxy and danger may be present and are ignored: the client
// has one policy for all of them.
//
// Errors reach the page as plain strings "<kind>: <message>" with the kind's errorKindName
// ("refused: URL outside the proxy scope: https://evil.example", "offline: could not connect
// to 127.0.0.1:9"); the Error handed to the reply carries that text as its message and keeps its
// kind. Cancelling a rid that was issued and is already closed answers null; a rid never issued
// answers "not_found: ...".
//
// Redirects: followed here, not by the client, at most 20 per request. Every hop's address is
// checked against the ProxyScope like the first ("refused: redirect URL outside the proxy
// scope: ..."); 301 and 302 turn a POST into a GET and 303 every method but HEAD, dropping the
// body; a hop to another origin drops Authorization, Cookie and Proxy-Authorization. The
// answer's url is the last hop's.
//
// Resources: a request and its body are released at the body's end, on a failure, or when
// either is cancelled. Answers with status 101, 103, 204, 205 or 304 have no body: their body
// rid is closed from the start. When the table is full, the body that has waited longest for a
// read is closed to make room (the page drops bodies it does not want without cancelling
// them); when no body is idle, http_fetch answers "refused: too many open requests ...".
//
// Threading: every method may be called from any thread. The reply runs either before the
// method returns or later on the HTTP client's I/O thread; callers marshal it to their own.
#pragma once

#include "base/result.hpp"
#include "shell/http/curl_http_client.hpp"
#include "shell/http/proxy_scope.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace wrendle::shell::http {

// The page's uploads are JSON arrays of numbers (about four characters a byte), so bodies stay
// well below the bridge's message limit.
inline constexpr std::size_t kMaxRequestBodyBytes = 16 << 20;
// Requests open at once (created, in flight, or with a body still open); each may hold a body.
// Room for the page's concurrent requests and streams with a wide margin.
inline constexpr std::size_t kMaxOpenProxyRequests = 256;

class HttpProxy {
public:
  using Reply = std::function<void(Result<std::string> answerJson)>;

  struct Limits {
    std::size_t maxRequestBodyBytes = kMaxRequestBodyBytes;
    std::size_t maxOpenRequests = kMaxOpenProxyRequests;
  };

  static constexpr std::array<std::string_view, 5> kCommands = {
      "http_fetch", "http_fetch_send", "http_fetch_read_body", "http_fetch_cancel",
      "http_fetch_cancel_body"};

  // The client must outlive the proxy.
  HttpProxy(CurlHttpClient& client, ProxyScope scope);
  HttpProxy(CurlHttpClient& client, ProxyScope scope, Limits limits);
  // Cancels every open request; replies still pending answer "cancelled: ...".
  ~HttpProxy();

  HttpProxy(const HttpProxy&) = delete;
  HttpProxy& operator=(const HttpProxy&) = delete;

  // Relative service calls: a clientConfig.url that is a path of the page's own origin
  // ("/api/v1/projects?x=1") goes to `prepare`, which answers, on any thread, the request to
  // send (the service's address and the session's bearer token, added natively so the token
  // never reaches the page) or the refusal the page gets ("refused: Not signed in: ...").
  // Without a preparer such a URL is refused as not absolute. Set once, before any command.
  using ServiceCallPreparer =
      std::function<void(HttpRequest call, std::function<void(Result<HttpRequest>)> done)>;
  void setServiceCalls(ServiceCallPreparer prepare);

  static bool handles(std::string_view command) noexcept;

  // Runs one of kCommands with its arguments as JSON text, or as an already parsed object.
  // An unknown command answers "not_found: ...".
  void handle(std::string_view command, std::string_view argsJson, Reply reply) noexcept;
  void handleParsed(std::string_view command, const nlohmann::json& args, Reply reply) noexcept;

  // One method per command, arguments as JSON text.
  void httpFetch(std::string_view argsJson, Reply reply) noexcept;
  void httpFetchSend(std::string_view argsJson, Reply reply) noexcept;
  void httpFetchReadBody(std::string_view argsJson, Reply reply) noexcept;
  void httpFetchCancel(std::string_view argsJson, Reply reply) noexcept;
  void httpFetchCancelBody(std::string_view argsJson, Reply reply) noexcept;

  // The tables behind the commands; defined, and only used, in http_proxy.cpp.
  struct State;

private:
  // Shared by the proxy and the client callbacks still in flight on the I/O thread, so a reply
  // that arrives after the proxy is gone finds its tables.
  std::shared_ptr<State> state_;
};

} // namespace wrendle::shell::http
