#include "shell/http/curl_http_client.hpp"

#include "base/log.hpp"
#include "shell/http/curl_init.hpp"
#include "shell/http/parsed_url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <curl/curl.h>
#include <new>
#include <string_view>

namespace wrendle::shell::http {
namespace {

// How long one curl_multi_poll may sleep when nothing is due; wakeups and curl's own timers cut
// it short, so this only bounds a lost wakeup.
constexpr int kPollIntervalMs = 10'000;

bool isTokenChar(unsigned char c) {
  if (std::isalnum(c))
    return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(c); });
}

bool hasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Methods are case-sensitive except these, which are normalised to upper case the way the
// page's fetch does.
std::string normaliseMethod(std::string method) {
  for (std::string_view known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"}) {
    if (equalsIgnoreCase(method, known))
      return std::string(known);
  }
  return method;
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

} // namespace

struct CurlHttpClient::Transfer {
  RequestId id = 0;
  CURL* easy = nullptr;
  CURLU* url = nullptr;
  curl_slist* requestHeaders = nullptr;
  std::string requestBody; // curl reads it in place (CURLOPT_POSTFIELDS)
  char errorBuffer[CURL_ERROR_SIZE] = {};
  long maxRedirects = 0;
  std::size_t maxBuffered = 0;

  // The head being received. A redirect or an interim (1xx) answer starts a new one.
  HeadCallback onHead;
  bool statusSeen = false;
  bool headComplete = false; // the final response's head is complete
  bool headAnswered = false;
  bool sawLocation = false;
  int status = 0;
  std::string statusText;
  HeaderList headers;

  // The body: bytes from readOffset on are unread.
  std::string buffer;
  std::size_t readOffset = 0;
  bool paused = false;
  ChunkCallback onChunk;

  bool finished = false; // curl is done with the transfer; result says how
  CURLcode result = CURLE_OK;
  bool closing = false;

  std::size_t unread() const { return buffer.size() - readOffset; }

  ~Transfer() {
    if (easy)
      curl_easy_cleanup(easy);
    if (url)
      curl_url_cleanup(url);
    if (requestHeaders)
      curl_slist_free_all(requestHeaders);
  }

  static size_t onHeaderLine(char* data, size_t size, size_t count, void* self) noexcept;
  static size_t onBodyBytes(char* data, size_t size, size_t count, void* self) noexcept;
  void headerLine(std::string_view line);
};

// Header lines arrive one at a time, status line first and an empty line last, once per
// response: interim answers and followed redirects each bring a head of their own.
void CurlHttpClient::Transfer::headerLine(std::string_view line) {
  if (headComplete) {
    return; // trailers after the body
  }
  line = trim(line);
  if (line.substr(0, 5) == "HTTP/") {
    statusSeen = true;
    sawLocation = false;
    headers.clear();
    statusText.clear();
    status = 0;
    // "HTTP/1.1 200 OK", "HTTP/2 204"
    std::size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), status);
    if (rest.size() > 4)
      statusText = std::string(trim(rest.substr(4)));
    return;
  }
  if (line.empty()) {
    if (!statusSeen || (status >= 100 && status < 200)) {
      return; // an interim answer: the real one follows
    }
    // curl follows a redirect that names a Location; the next head is the one to answer.
    if (status >= 300 && status < 400 && sawLocation && maxRedirects != 0) {
      return;
    }
    headComplete = true;
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    if (!headers.empty()) { // obsolete line folding continues the previous value
      headers.back().second += ' ';
      headers.back().second += trim(line);
    }
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return;
  }
  std::string_view name = trim(line.substr(0, colon));
  if (equalsIgnoreCase(name, "location")) {
    sawLocation = true;
  }
  headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
}

size_t CurlHttpClient::Transfer::onHeaderLine(char* data, size_t size, size_t count,
                                              void* self) noexcept {
  const size_t n = size * count;
  try {
    static_cast<Transfer*>(self)->headerLine(std::string_view(data, n));
  } catch (...) {
    return 0; // out of memory: curl fails the transfer
  }
  return n;
}

size_t CurlHttpClient::Transfer::onBodyBytes(char* data, size_t size, size_t count,
                                             void* self) noexcept {
  auto* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  // curl never writes the bodies of redirects it follows, so bytes here belong to the final
  // response and its head is complete.
  if (t->statusSeen)
    t->headComplete = true;
  if (t->unread() >= t->maxBuffered) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE; // curl keeps these bytes and offers them again on resume
  }
  try {
    if (t->readOffset > 0 && t->readOffset >= t->buffer.size() / 2) {
      t->buffer.erase(0, t->readOffset);
      t->readOffset = 0;
    }
    t->buffer.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

struct CurlHttpClient::Command {
  enum class Kind { Start, Read, Cancel } kind = Kind::Cancel;
  RequestId id = 0;
  HttpRequest request;
  HeadCallback onHead;
  ChunkCallback onChunk;
};

namespace {

// "host:port" of the URL curl last used, for error messages.
std::string whereOf(CURL* easy) {
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) {
    if (Result<ParsedUrl> u = parseUrl(effective)) {
      return u->host + ":" + std::to_string(u->port);
    }
  }
  return "the server";
}

Error classify(CURLcode code, CURL* easy, const char* errorBuffer, long maxRedirects) {
  const std::string where = whereOf(easy);
  const std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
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
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
  case CURLE_SSL_INVALIDCERTSTATUS:
  case CURLE_SSL_CRL_BADFILE:
  case CURLE_SSL_SHUTDOWN_FAILED:
  case CURLE_SSL_ENGINE_NOTFOUND:
  case CURLE_SSL_ENGINE_SETFAILED:
  case CURLE_SSL_ENGINE_INITFAILED:
  case CURLE_USE_SSL_FAILED:
    return Error::tls("TLS failure with " + where + " (" + detail + ")");
  case CURLE_TOO_MANY_REDIRECTS:
    return Error::http(0, "too many redirects (more than " + std::to_string(maxRedirects) + ")");
  case CURLE_WEIRD_SERVER_REPLY:
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
  case CURLE_HTTP2:
  case CURLE_HTTP2_STREAM:
  case CURLE_HTTP3:
  case CURLE_BAD_CONTENT_ENCODING:
  case CURLE_UNSUPPORTED_PROTOCOL:
  case CURLE_RANGE_ERROR:
    return Error::http(0, "bad answer from " + where + " (" + detail + ")");
  case CURLE_ABORTED_BY_CALLBACK:
    return Error::cancelled("request cancelled");
  case CURLE_URL_MALFORMAT:
    return Error::invalid("malformed URL (" + detail + ")");
  default:
    return Error::internal("request to " + where + " failed (" + detail + ")");
  }
}

} // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) {
  initCurlOnce();
  multi_ = curl_multi_init();
  if (!multi_) {
    throw std::bad_alloc();
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
    throw;
  }
}

CurlHttpClient::~CurlHttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void CurlHttpClient::enqueue(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

RequestId CurlHttpClient::start(HttpRequest request, HeadCallback onHead) {
  Command c;
  c.kind = Command::Kind::Start;
  c.request = std::move(request);
  c.onHead = std::move(onHead);
  RequestId id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    c.id = id;
    commands_.push_back(std::move(c));
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  return id;
}

void CurlHttpClient::read(RequestId id, ChunkCallback onChunk) {
  Command c;
  c.kind = Command::Kind::Read;
  c.id = id;
  c.onChunk = std::move(onChunk);
  enqueue(std::move(c));
}

void CurlHttpClient::cancel(RequestId id) {
  Command c;
  c.kind = Command::Kind::Cancel;
  c.id = id;
  enqueue(std::move(c));
}

void CurlHttpClient::run() noexcept {
  CURLM* multi = static_cast<CURLM*>(multi_);
  Answers answers;
  auto deliver = [&answers] {
    for (auto& answer : answers) {
      try {
        answer();
      } catch (...) {
        // A callback that throws must not take the I/O thread down with every other request.
        log::error("http", "an HTTP client callback threw; ignored");
      }
    }
    answers.clear();
  };
  for (;;) {
    std::vector<Command> commands;
    bool stop;
    {
      std::lock_guard lock(mutex_);
      commands.swap(commands_);
      stop = stopping_;
    }
    for (Command& c : commands) {
      try {
        runCommand(c, answers);
      } catch (...) {
        if (c.onHead)
          answers.push_back([cb = std::move(c.onHead)] {
            cb(Error::internal("out of memory starting a request"));
          });
        if (c.onChunk)
          answers.push_back(
              [cb = std::move(c.onChunk)] { cb(Error::internal("out of memory reading a body")); });
      }
    }
    if (stop) {
      break;
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    collectFinished();
    try {
      service(answers);
    } catch (...) {
      // Out of memory while copying a chunk: the pending read stays and is retried next round.
    }
    deliver();
    curl_multi_poll(multi, nullptr, 0, kPollIntervalMs, nullptr);
  }

  // Shutting down: every open request and every command that still arrives answers Cancelled,
  // so no caller waits forever.
  for (;;) {
    for (auto& [id, t] : transfers_) {
      if (!t->headAnswered && t->onHead) {
        answers.push_back(
            [cb = std::move(t->onHead)] { cb(Error::cancelled("client shut down")); });
      }
      if (t->onChunk) {
        answers.push_back(
            [cb = std::move(t->onChunk)] { cb(Error::cancelled("client shut down")); });
      }
      if (!t->finished)
        curl_multi_remove_handle(multi, t->easy);
    }
    transfers_.clear();
    std::vector<Command> late;
    {
      std::lock_guard lock(mutex_);
      late.swap(commands_);
    }
    for (Command& c : late) {
      if (c.onHead) {
        answers.push_back([cb = std::move(c.onHead)] { cb(Error::cancelled("client shut down")); });
      }
      if (c.onChunk) {
        answers.push_back(
            [cb = std::move(c.onChunk)] { cb(Error::cancelled("client shut down")); });
      }
    }
    if (answers.empty())
      break;
    deliver();
  }
}

void CurlHttpClient::runCommand(Command& c, Answers& answers) {
  switch (c.kind) {
  case Command::Kind::Start:
    startTransfer(c.id, std::move(c.request), std::move(c.onHead), answers);
    return;
  case Command::Kind::Read: {
    auto it = transfers_.find(c.id);
    if (it == transfers_.end()) {
      answers.push_back([cb = std::move(c.onChunk), id = c.id] {
        cb(Error::notFound("no open request " + std::to_string(id)));
      });
    } else if (it->second->onChunk) {
      answers.push_back([cb = std::move(c.onChunk)] {
        cb(Error::invalid("a read of this body is already pending"));
      });
    } else {
      it->second->onChunk = std::move(c.onChunk);
    }
    return;
  }
  case Command::Kind::Cancel: {
    auto it = transfers_.find(c.id);
    if (it == transfers_.end()) {
      return;
    }
    Transfer& t = *it->second;
    if (!t.headAnswered && t.onHead) {
      answers.push_back([cb = std::move(t.onHead)] { cb(Error::cancelled("request cancelled")); });
    }
    if (t.onChunk) {
      answers.push_back([cb = std::move(t.onChunk)] { cb(Error::cancelled("request cancelled")); });
    }
    closeTransfer(c.id);
    return;
  }
  }
}

void CurlHttpClient::startTransfer(RequestId id, HttpRequest request, HeadCallback onHead,
                                   Answers& answers) {
  Result<std::unique_ptr<Transfer>> made = Error::internal("could not set up a request");
  try {
    made = makeTransfer(std::move(request));
  } catch (...) {
    // out of memory: answered below with the internal error
  }
  if (made && curl_multi_add_handle(static_cast<CURLM*>(multi_), (*made)->easy) != CURLM_OK) {
    made = Error::internal("could not start a request");
  }
  if (!made) {
    answers.push_back([cb = std::move(onHead), e = std::move(made).error()] { cb(e); });
    return;
  }
  std::unique_ptr<Transfer> t = std::move(made).value();
  t->id = id;
  t->onHead = std::move(onHead);
  transfers_.emplace(id, std::move(t));
}

Result<std::unique_ptr<CurlHttpClient::Transfer>>
CurlHttpClient::makeTransfer(HttpRequest request) const {
  request.method = normaliseMethod(std::move(request.method));
  if (!isToken(request.method)) {
    return Error::invalid("invalid HTTP method \"" + request.method + "\"");
  }
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name))
      return Error::invalid("invalid header name \"" + name + "\"");
    if (hasLineBreakOrNul(value)) {
      return Error::invalid("header " + name + " has a line break or NUL in its value");
    }
  }
  Result<ParsedUrl> parsed = parseUrl(request.url);
  if (!parsed)
    return parsed.error();
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return Error::invalid("unsupported URL scheme \"" + parsed->scheme + "\"");
  }

  auto t = std::make_unique<Transfer>();
  t->maxRedirects = request.followRedirects ? options_.maxRedirects : 0;
  t->maxBuffered = std::max<std::size_t>(options_.maxBufferedBytes, 1);
  t->requestBody = std::move(request.body);
  t->url = curl_url();
  t->easy = curl_easy_init();
  if (!t->url || !t->easy ||
      curl_url_set(t->url, CURLUPART_URL, parsed->url.c_str(), 0) != CURLUE_OK) {
    return Error::internal("could not set up a request");
  }

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_CURLU, t->url);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBodyBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->maxRedirects != 0 ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, t->maxRedirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caInfoPath.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, options_.caInfoPath.c_str());
  }
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedLimitBytesPerSecond);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.lowSpeedTime.count()));
  if (options_.totalTimeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout.count()));
  }
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  const std::string& method = request.method;
  const bool hasBody = !t->requestBody.empty();
  auto sendBody = [&] {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(t->requestBody.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->requestBody.data());
  };
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !hasBody) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    sendBody(); // an empty POST still says Content-Length: 0
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (hasBody)
      sendBody();
  }

  auto addHeader = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(t->requestHeaders, line.c_str());
    if (!next)
      throw std::bad_alloc();
    t->requestHeaders = next;
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    addHeader(value.empty() ? name + ";" : name + ": " + value);
  }
  // curl would otherwise wait for "100 Continue" before large bodies, and label bodies as form
  // data; the caller's headers are the whole story.
  if (!hasHeader(request.headers, "Expect"))
    addHeader("Expect:");
  if (!hasHeader(request.headers, "Content-Type"))
    addHeader("Content-Type:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->requestHeaders);
  return t;
}

void CurlHttpClient::collectFinished() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE)
      continue;
    void* priv = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
    auto* t = static_cast<Transfer*>(priv);
    const CURLcode result = msg->data.result; // msg is invalid after remove_handle
    curl_multi_remove_handle(multi, msg->easy_handle);
    t->finished = true;
    t->result = result;
  }
}

// Answers what can be answered: heads that are complete, reads that have bytes or an ending.
void CurlHttpClient::service(Answers& answers) {
  std::vector<RequestId> closed;
  for (auto& [id, tp] : transfers_) {
    Transfer& t = *tp;
    if (!t.headAnswered) {
      const bool ok = t.headComplete || (t.finished && t.result == CURLE_OK && t.statusSeen);
      if (ok) {
        HttpResponseHead head;
        head.status = t.status;
        head.statusText = t.statusText;
        head.headers = t.headers;
        char* effective = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
        head.url = effective ? effective : "";
        t.headAnswered = true;
        answers.push_back(
            [cb = std::move(t.onHead), head = std::move(head)]() mutable { cb(std::move(head)); });
      } else if (t.finished) {
        Error error = t.result == CURLE_OK
                          ? Error::http(0, "no answer from " + whereOf(t.easy))
                          : classify(t.result, t.easy, t.errorBuffer, t.maxRedirects);
        t.headAnswered = true;
        if (t.onChunk) {
          answers.push_back([cb = std::move(t.onChunk), error] { cb(error); });
        }
        answers.push_back([cb = std::move(t.onHead), error = std::move(error)] { cb(error); });
        closed.push_back(id);
        continue;
      }
    }
    if (!t.onChunk || !t.headAnswered) {
      continue;
    }
    if (t.unread() > 0) {
      const std::size_t n = std::min(t.unread(), options_.maxReadChunkBytes);
      BodyChunk chunk;
      chunk.bytes.assign(t.buffer, t.readOffset, n);
      t.readOffset += n;
      if (t.readOffset == t.buffer.size()) {
        t.buffer.clear();
        t.readOffset = 0;
      }
      answers.push_back([cb = std::move(t.onChunk), chunk = std::move(chunk)]() mutable {
        cb(std::move(chunk));
      });
      t.onChunk = nullptr;
      if (t.paused && t.unread() < t.maxBuffered) {
        t.paused = false;
        // May write the bytes curl held back straight away, through onBodyBytes.
        curl_easy_pause(t.easy, CURLPAUSE_CONT);
      }
    } else if (t.finished) {
      if (t.result == CURLE_OK) {
        answers.push_back([cb = std::move(t.onChunk)] { cb(BodyChunk{{}, true}); });
      } else {
        Error error = classify(t.result, t.easy, t.errorBuffer, t.maxRedirects);
        answers.push_back([cb = std::move(t.onChunk), error = std::move(error)] { cb(error); });
      }
      t.onChunk = nullptr;
      closed.push_back(id);
    }
  }
  for (RequestId id : closed) {
    closeTransfer(id);
  }
}

void CurlHttpClient::closeTransfer(RequestId id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end())
    return;
  if (!it->second->finished) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), it->second->easy);
  }
  transfers_.erase(it);
}

} // namespace wrendle::shell::http
