#include "service/chat/providers/http_stream.hpp"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace wrendle::service::chat::providers {

namespace {

// curl_global_init is not thread-safe; the first step of any provider runs it once.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The state curl's callbacks share for one request.
struct Transfer {
  CURL* easy = nullptr;
  StreamSink* sink = nullptr;
  HttpAnswer answer;
  bool decided = false;   // wantsStream has been asked
  bool streaming = false; // its answer
  std::size_t streamedBytes = 0;
  bool overLimit = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  void decide() {
    if (decided)
      return;
    decided = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    streaming = sink->wantsStream(answer.status, answer.contentType);
  }

  static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      t->answer.headers.clear(); // a new response head (after 100 Continue)
      t->answer.contentType.clear();
      return size * count;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || t->answer.headers.size() >= 200)
      return size * count;
    std::string name = lower(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    if (name == "content-type")
      t->answer.contentType = value;
    t->answer.headers.emplace_back(std::move(name), std::move(value));
    return size * count;
  }

  static std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    t->decide();
    if (t->sink->cancelled())
      return 0;
    if (!t->streaming) {
      std::size_t room = kMaxKeptBodyBytes - t->answer.keptBody.size();
      t->answer.keptBody.append(data, std::min(room, n));
      if (n > room) {
        t->answer.keptBodyTruncated = true;
        t->answer.stoppedBySink = true;
        return 0;
      }
      return n;
    }
    t->streamedBytes += n;
    if (t->streamedBytes > kMaxStreamBytes) {
      t->overLimit = true;
      return 0;
    }
    if (!t->sink->onBody(std::string_view(data, n))) {
      t->answer.stoppedBySink = true;
      return 0;
    }
    return n;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->sink->cancelled() ? 1 : 0;
  }
};

// "host:port" of the request, for messages (never the path or query).
std::string whereOf(CURL* easy) {
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  std::string where = "the provider";
  if (!effective)
    return where;
  CURLU* u = curl_url();
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, effective, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    where = std::string(host) + ":" + port;
  }
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return where;
}

Error classify(CURLcode code, const Transfer& t) {
  const std::string where = whereOf(t.easy);
  const std::string detail = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
  switch (code) {
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
    return Error::offline("could not resolve " + where);
  case CURLE_COULDNT_CONNECT:
    return Error::offline("could not connect to " + where);
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
    return Error::offline("connection to " + where + " lost (" + detail + ")");
  case CURLE_OPERATION_TIMEDOUT:
    return Error::timeout("request to " + where + " timed out (" + detail + ")");
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_USE_SSL_FAILED:
    return Error::tls("TLS failure with " + where + " (" + detail + ")");
  case CURLE_ABORTED_BY_CALLBACK:
    return Error::cancelled("request cancelled");
  case CURLE_URL_MALFORMAT:
  case CURLE_UNSUPPORTED_PROTOCOL:
    return Error::invalid("malformed provider address");
  case CURLE_WRITE_ERROR:
    if (t.overLimit)
      return Error::http(0, "answer from " + where + " longer than the limit");
    return Error::cancelled("request cancelled");
  default:
    // CURLE_PARTIAL_FILE, CURLE_GOT_NOTHING, CURLE_WEIRD_SERVER_REPLY, HTTP/2 stream errors...
    return Error::http(0, "bad answer from " + where + " (" + detail + ")");
  }
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

std::string_view HttpAnswer::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName)
      return value;
  }
  return {};
}

Result<HttpAnswer> postStreaming(const HttpPost& post, StreamSink& sink) {
  initCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy)
    return fail(Error::internal("could not start an HTTP request"));
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : post.headers) {
    std::string line = name + ": " + value;
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return fail(Error::invalid("header " + name + " holds a line break"));
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next)
      return fail(Error::internal("could not build the request headers"));
    headers.release();
    headers.reset(next);
  }
  // An empty Expect: curl would otherwise wait for "100 Continue" before sending larger bodies.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  Transfer t;
  t.easy = easy.get();
  t.sink = &sink;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, post.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kLowSpeedTime.count()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, post.body.data());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBodyBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

  CURLcode code = curl_easy_perform(e);
  if (code == CURLE_WRITE_ERROR && t.answer.stoppedBySink)
    code = CURLE_OK;
  if (code != CURLE_OK)
    return fail(classify(code, t));
  t.decide(); // an answer without a body
  return std::move(t.answer);
}

} // namespace wrendle::service::chat::providers
