// postStreaming: one blocking HTTPS POST whose answer body is handed over piece by piece as it
// arrives (libcurl's easy interface on the calling thread). The provider adapters run one per
// model step.
//
// Care, as in the shell's HTTP client:
// - a connect timeout, and a low-speed window long enough for a model that thinks in silence;
// - redirects are never followed: the request carries the author's key in a header, and a
//   redirect could hand it to another host;
// - an answer the sink does not stream (an error status, an HTML page) is kept only up to
//   kMaxKeptBodyBytes; a streamed answer is limited to kMaxStreamBytes in all;
// - the request stops at once when the sink says it is cancelled (checked in curl's progress
//   callback, which curl calls at least once a second even on a silent connection), and the
//   connection is closed.
//
// Failures carry an ErrorKind: Offline (no route, refused, dropped), Timeout, Tls, Cancelled,
// Http with status 0 (a broken answer: malformed, cut off mid-body), Invalid (a bad URL).
// Messages name the host and port, never headers or the body of the request.
#pragma once

#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::service::chat::providers {

// Model answers can be slow to start; the provider's own limits end a hung request well before.
inline constexpr std::chrono::milliseconds kConnectTimeout{15'000};
// Below one byte per second for this long fails with Timeout: reasoning models may think for a
// minute or more before the first byte, and providers send no keep-alive while they do.
inline constexpr std::chrono::seconds kLowSpeedTime{180};
// Error answers are a few hundred bytes of JSON; an HTML error page is rarely above 20 KiB.
inline constexpr std::size_t kMaxKeptBodyBytes = 64 << 10;
// A whole streamed answer: far above the longest completion any provider allows.
inline constexpr std::size_t kMaxStreamBytes = 64 << 20;

struct HttpPost {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers; // no CR, LF or NUL
  std::string body;
};

struct HttpAnswer {
  long status = 0;
  std::string contentType{};
  std::vector<std::pair<std::string, std::string>> headers{}; // names in lower case
  std::string keptBody{}; // the body when the sink did not stream it, up to kMaxKeptBodyBytes
  bool keptBodyTruncated = false;
  bool stoppedBySink = false; // onBody answered false; the rest of the body was not read

  // The value of the first header named `lowerName`, or empty.
  std::string_view header(std::string_view lowerName) const;
};

class StreamSink {
public:
  virtual ~StreamSink() = default;
  // Called once, when the answer's head has arrived: true sends the body to onBody, false keeps
  // it in HttpAnswer::keptBody.
  virtual bool wantsStream(long status, std::string_view contentType) = 0;
  // The next bytes of a streamed body; false stops reading (the answer is then returned).
  virtual bool onBody(std::string_view bytes) = 0;
  virtual bool cancelled() const = 0;
};

Result<HttpAnswer> postStreaming(const HttpPost& post, StreamSink& sink);

} // namespace wrendle::service::chat::providers
