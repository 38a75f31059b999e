// CurlHttpClient: the shell's HTTP client. Every network request of the application passes
// through it.
//
// One I/O thread drives libcurl's multi interface (curl_multi_poll, woken by
// curl_multi_wakeup). Requests stream: start() answers the response head as soon as it has
// arrived, and the body is then pulled piece by piece with read(). Unread body bytes are
// buffered up to Options::maxBufferedBytes; beyond that the transfer is paused until the reader
// catches up, so a slow or absent reader never grows memory without bound.
//
// Threading: start(), read() and cancel() may be called from any thread, including from inside
// a callback. Every callback runs on the I/O thread, never inside the calling function, and must
// not block: callers marshal the answer to their own thread (event loop, GTK main thread).
//
// Failures carry an ErrorKind:
//   Offline    the host name did not resolve, the connection was refused or dropped
//   Tls        the TLS handshake or the certificate check failed
//   Timeout    the connect timeout, the low-speed limit or the overall timeout was hit
//   Cancelled  cancel() was called, or the client was destroyed with the request open
//   Http       the peer broke the protocol: a malformed answer, too many redirects
//   Invalid    the request itself was malformed (bad URL, method or header)
#pragma once

#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wrendle::shell::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;    // absolute http or https URL
  HeaderList headers; // sent in this order; names and values must not contain CR, LF or NUL
  std::string body;   // bytes; empty means no body
  // False: a redirect is the answer, for callers that follow redirects themselves (the proxy
  // re-checks its scope on every hop).
  bool followRedirects = true;
};

// The response head: the final response's status line and headers, after redirects.
struct HttpResponseHead {
  int status = 0;
  std::string statusText; // the reason phrase; empty over HTTP/2
  std::string url;        // the final URL after redirects
  HeaderList headers;     // in the order received; repeated names stay separate entries
};

// One answer to read(): the next bytes of the body, or its end (then bytes is empty).
struct BodyChunk {
  std::string bytes;
  bool end = false;
};

// Identifies one request for read() and cancel(); 0 is never a valid id.
using RequestId = std::uint64_t;

// Time limits. A slow service answer is fine; a silent connection is not.
inline constexpr std::chrono::milliseconds kConnectTimeout{15'000};
// Below kLowSpeedLimitBytesPerSecond for kLowSpeedTime fails with Timeout. Chat streams can be
// silent while the model thinks, so the window is generous. Paused transfers are not checked.
inline constexpr long kLowSpeedLimitBytesPerSecond = 1;
inline constexpr std::chrono::seconds kLowSpeedTime{120};
// Browsers stop after 20 redirects; nothing we talk to needs more than a few.
inline constexpr long kMaxRedirects = 20;
// Unread body bytes held per request before the transfer pauses (one curl write may overshoot
// by up to 16 KiB).
inline constexpr std::size_t kMaxBufferedBytes = 1 << 20;
// The most one read() answers, so a bridge answer (a JSON array of bytes) stays a few MB.
inline constexpr std::size_t kMaxReadChunkBytes = 256 << 10;

class CurlHttpClient {
public:
  struct Options {
    std::chrono::milliseconds connectTimeout = kConnectTimeout;
    long lowSpeedLimitBytesPerSecond = kLowSpeedLimitBytesPerSecond;
    std::chrono::seconds lowSpeedTime = kLowSpeedTime;
    std::chrono::milliseconds totalTimeout{0}; // 0: none (streams may run for long)
    long maxRedirects = kMaxRedirects;
    std::size_t maxBufferedBytes = kMaxBufferedBytes;
    std::size_t maxReadChunkBytes = kMaxReadChunkBytes;
    std::string caInfoPath; // a CA bundle file instead of the system's; empty: the system's
  };

  using HeadCallback = std::function<void(Result<HttpResponseHead>)>;
  using ChunkCallback = std::function<void(Result<BodyChunk>)>;

  CurlHttpClient();
  explicit CurlHttpClient(Options options);
  // Cancels every open request (their pending callbacks answer Cancelled) and joins the thread.
  ~CurlHttpClient();

  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // Starts a request. onHead is called once: with the head when it has arrived (the body is then
  // read with read()), or with the failure (the request is then closed).
  RequestId start(HttpRequest request, HeadCallback onHead);

  // Asks for the next piece of the body: onChunk answers up to maxReadChunkBytes bytes as soon
  // as any are available, or the end of the body, or the failure. After the end or a failure
  // the request is closed; later calls answer NotFound. One read at a time per request: a
  // second read while one is pending answers Invalid.
  void read(RequestId id, ChunkCallback onChunk);

  // Cancels the request: its pending head or read callback answers Cancelled and the request is
  // closed. Idempotent; does nothing for a request that is already closed or unknown.
  void cancel(RequestId id);

private:
  struct Transfer;
  struct Command;

  using Answers = std::vector<std::function<void()>>;

  void run() noexcept;
  void runCommand(Command& command, Answers& answers);
  void startTransfer(RequestId id, HttpRequest request, HeadCallback onHead, Answers& answers);
  Result<std::unique_ptr<Transfer>> makeTransfer(HttpRequest request) const;
  void collectFinished();
  void service(Answers& answers);
  void closeTransfer(RequestId id);
  void enqueue(Command command);

  const Options options_;
  void* multi_ = nullptr; // CURLM*, touched only by the I/O thread after construction

  std::mutex mutex_; // guards commands_ and stopping_
  std::vector<Command> commands_;
  bool stopping_ = false;
  RequestId nextId_ = 1;

  // Open requests, owned and touched only by the I/O thread.
  std::map<RequestId, std::unique_ptr<Transfer>> transfers_;

  std::thread thread_;
};

} // namespace wrendle::shell::http
