#include "shell/http/http_proxy.hpp"

#include "base/json.hpp"
#include "base/log.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace wrendle::shell::http {
namespace {

using Rid = std::uint64_t;

// The text the page sees: "<kind>: <message>". The kind stays on the Error for native callers.
Error forPage(Error e) {
  e.message = std::string(errorKindName(e.kind)) + ": " + e.message;
  return e;
}

void answer(const HttpProxy::Reply& reply, Result<std::string> result) noexcept {
  try {
    reply(std::move(result));
  } catch (...) {
    // The reply belongs to the bridge; a failure there must not unwind into the I/O thread.
  }
}

void fail(const HttpProxy::Reply& reply, Error e) noexcept {
  // Bad arguments and refused scopes are the page's mistakes (or an attack): leave a trace.
  // Network failures are the page's to report, and would only flood the log when offline.
  if (e.kind == ErrorKind::Invalid || e.kind == ErrorKind::Refused) {
    log::warn("http", "proxy request refused: " + e.message);
  }
  answer(reply, forPage(std::move(e)));
}

Result<json> parseArgs(std::string_view text) {
  Result<json> args = parseJson(text);
  if (!args) {
    return Error::invalid("arguments: " + args.error().message);
  }
  return args;
}

Result<Rid> ridArgument(const json& args) {
  if (!args.is_object()) {
    return Error::invalid("arguments must be an object");
  }
  auto it = args.find("rid");
  if (it == args.end()) {
    return Error::invalid("rid is missing");
  }
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > 0) {
    return it->get<std::uint64_t>();
  }
  return Error::invalid("rid must be a positive integer");
}

bool isToken(std::string_view s) {
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

// Reads clientConfig into a request; the URL is checked against the scope here, so a refused
// URL never reaches the network.
// A path of the page's own origin ("/api/v1/..."), when relative calls are taken, is kept as it
// stands for the service-call preparer; it is not an address yet.
Result<HttpRequest> requestFromConfig(const json& args, const ProxyScope& scope,
                                      std::size_t maxBodyBytes, bool takeRelative, bool& relative) {
  if (!args.is_object()) {
    return Error::invalid("arguments must be an object");
  }
  auto config = args.find("clientConfig");
  if (config == args.end()) {
    return Error::invalid("clientConfig is missing");
  }
  if (!config->is_object()) {
    return Error::invalid("clientConfig must be an object");
  }
  HttpRequest request;

  auto method = config->find("method");
  if (method == config->end() || !method->is_string()) {
    return Error::invalid("clientConfig.method must be a string");
  }
  request.method = method->get<std::string>();
  if (!isToken(request.method)) {
    return Error::invalid("clientConfig.method is not a valid HTTP method");
  }

  auto url = config->find("url");
  if (url == config->end() || !url->is_string()) {
    return Error::invalid("clientConfig.url must be a string");
  }
  const std::string& target = url->get_ref<const std::string&>();
  relative = takeRelative && target.starts_with('/') && !target.starts_with("//");
  if (relative) {
    request.url = target;
  } else {
    Result<ParsedUrl> checked = scope.check(target);
    if (!checked) {
      Error e = checked.error();
      if (e.kind == ErrorKind::Invalid)
        e.message = "clientConfig.url is " + e.message;
      return e;
    }
    request.url = checked->url;
  }

  if (auto headers = config->find("headers"); headers != config->end() && !headers->is_null()) {
    if (!headers->is_array()) {
      return Error::invalid("clientConfig.headers must be a list of [name, value] pairs");
    }
    for (std::size_t i = 0; i < headers->size(); ++i) {
      const json& pair = (*headers)[i];
      const std::string where = "clientConfig.headers[" + std::to_string(i) + "]";
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return Error::invalid(where + " must be a [name, value] pair of strings");
      }
      const auto& name = pair[0].get_ref<const std::string&>();
      const auto& value = pair[1].get_ref<const std::string&>();
      if (!isToken(name)) {
        return Error::invalid(where + " has an invalid header name");
      }
      if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Error::invalid(where + " has a line break or NUL in its value");
      }
      request.headers.emplace_back(name, value);
    }
  }

  if (auto data = config->find("data"); data != config->end() && !data->is_null()) {
    if (!data->is_array()) {
      return Error::invalid("clientConfig.data must be a list of bytes or null");
    }
    if (data->size() > maxBodyBytes) {
      return Error::invalid("clientConfig.data is larger than " + std::to_string(maxBodyBytes) +
                            " bytes");
    }
    request.body.reserve(data->size());
    for (std::size_t i = 0; i < data->size(); ++i) {
      const json& b = (*data)[i];
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
        return Error::invalid("clientConfig.data[" + std::to_string(i) +
                              "] is not a byte (an integer from 0 to 255)");
      }
      request.body.push_back(static_cast<char>(b.get<std::uint64_t>()));
    }
  }
  return request;
}

// Statuses whose answers carry no body; the page does not read them.
bool hasNoBody(int status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

std::string headToJson(const HttpResponseHead& head, Rid bodyRid) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  for (const auto& [name, value] : head.headers) {
    headers.push_back({name, value});
  }
  nlohmann::ordered_json out = {{"status", head.status},
                                {"statusText", head.statusText},
                                {"url", head.url},
                                {"headers", std::move(headers)},
                                {"rid", bodyRid}};
  // Header values are bytes, not always UTF-8: what is not becomes U+FFFD.
  return dumpJson(out);
}

// "[b0,b1,...,flag]". Bodies run to megabytes, so each byte's text comes from a table.
std::string bytesToJson(std::string_view bytes, int flag) {
  struct Table {
    char text[256][4]; // "0," ... "255,"
    unsigned char size[256];
    Table() {
      for (unsigned v = 0; v < 256; ++v) {
        auto [end, ec] = std::to_chars(text[v], text[v] + 3, v);
        (void)ec;
        *end = ',';
        size[v] = static_cast<unsigned char>(end - text[v] + 1);
      }
    }
  };
  static const Table table;
  std::size_t total = 3; // "[", the flag, "]"
  for (unsigned char c : bytes)
    total += table.size[c];
  std::string out(total, '\0');
  char* p = out.data();
  *p++ = '[';
  for (unsigned char c : bytes) {
    std::memcpy(p, table.text[c], table.size[c]);
    p += table.size[c];
  }
  *p++ = static_cast<char>('0' + flag);
  *p = ']';
  return out;
}

// Redirects the proxy follows itself (the client is told not to), at most this many per
// request, as browsers do.
constexpr int kMaxProxyRedirects = 20;

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void dropHeaders(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return sameName(h.first, n); });
  });
}

// The request for the next hop when `head` is a redirect the proxy follows; nullopt when the
// head is the answer. Every hop is checked against the scope like the first address, and a
// hop to another origin does not carry the page's credentials along.
std::optional<Result<HttpRequest>> nextHop(const HttpResponseHead& head, const HttpRequest& sent,
                                           int hopsSoFar, const ProxyScope& scope) {
  const int s = head.status;
  if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) {
    return std::nullopt;
  }
  auto location = std::find_if(head.headers.begin(), head.headers.end(),
                               [](const auto& h) { return sameName(h.first, "Location"); });
  if (location == head.headers.end()) {
    return std::nullopt; // a redirect without an address is an answer like any other
  }
  if (hopsSoFar >= kMaxProxyRedirects) {
    return Error::http(0,
                       "too many redirects (more than " + std::to_string(kMaxProxyRedirects) + ")");
  }
  Result<std::string> target = resolveUrl(head.url, location->second);
  if (!target) {
    return Error::http(0, "redirect to an invalid address: " + target.error().message);
  }
  Result<ParsedUrl> checked = scope.check(*target);
  if (!checked) {
    return Error::refused("redirect " + checked.error().message);
  }
  HttpRequest next = sent;
  next.url = checked->url;
  // As browsers do: 303 turns every method but HEAD into a GET, and 301 and 302 turn a POST
  // into one; the body and the headers that describe it go.
  if ((s == 303 && sent.method != "HEAD") || ((s == 301 || s == 302) && sent.method == "POST")) {
    next.method = "GET";
    next.body.clear();
    dropHeaders(next.headers, {"Content-Type", "Content-Length", "Content-Encoding",
                               "Content-Language", "Content-Location"});
  }
  Result<ParsedUrl> previous = parseUrl(head.url);
  if (!previous || previous->origin() != checked->origin()) {
    dropHeaders(next.headers, {"Authorization", "Cookie", "Proxy-Authorization"});
  }
  return next;
}

} // namespace

struct HttpProxy::State {
  struct Entry {
    bool isBody = false;
    bool sent = false;    // requests: http_fetch_send was called
    bool reading = false; // bodies: a read is pending
    HttpRequest request;  // requests: what the current hop sends (kept to follow redirects)
    int hops = 0;         // requests: redirects followed so far
    RequestId clientId = 0;
    Rid partner = 0;           // a request's body, a body's request; 0 while there is none
    std::uint64_t lastUse = 0; // bodies: when the page last touched it, in ticks of `clock`
  };

  State(CurlHttpClient& c, ProxyScope s, Limits l) : client(c), scope(std::move(s)), limits(l) {}

  CurlHttpClient& client;
  const ProxyScope scope;
  const Limits limits;
  ServiceCallPreparer prepareServiceCall; // set before the first command, then only read

  // Registers a request ready to be sent: answers its rid, or the refusal when the table is
  // full. Any thread.
  Result<std::string> open(HttpRequest request) {
    Result<std::string> out = Error::internal("not opened");
    std::optional<RequestId> evicted;
    {
      std::lock_guard lock(mutex);
      evicted = makeRoom();
      if (!evicted) {
        out = Error::refused("too many open requests (at most " +
                             std::to_string(limits.maxOpenRequests) + ")");
      } else {
        Rid rid = issue();
        Entry entry;
        entry.request = std::move(request);
        entries.emplace(rid, std::move(entry));
        ++openRequests;
        out = std::to_string(rid);
      }
    }
    if (evicted && *evicted != 0)
      client.cancel(*evicted);
    return out;
  }

  std::mutex mutex; // guards everything below
  std::map<Rid, Entry> entries;
  Rid nextRid = 1;
  std::size_t openRequests = 0;
  std::uint64_t clock = 0; // ticks once per body touched, for least-recently-used order

  Rid issue() { return nextRid++; }

  // Makes room for one more request when the table is full by closing the body that has waited
  // longest for a read, when one is idle: the page drops bodies it does not want without
  // cancelling them (a status check, an ignored answer). Answers the client request to cancel,
  // 0 when nothing had to go, or nullopt when every slot is busy.
  std::optional<RequestId> makeRoom() {
    if (openRequests < limits.maxOpenRequests)
      return 0;
    auto oldest = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->second.isBody && !it->second.reading &&
          (oldest == entries.end() || it->second.lastUse < oldest->second.lastUse)) {
        oldest = it;
      }
    }
    if (oldest == entries.end())
      return std::nullopt;
    return close(oldest->first);
  }

  // Why `rid` has no open entry of the wanted kind, or nullopt when it has one.
  std::optional<Error> lookupError(Rid rid, bool wantBody) const {
    auto it = entries.find(rid);
    if (it == entries.end()) {
      if (rid < nextRid)
        return Error::notFound("rid " + std::to_string(rid) + " is closed");
      return Error::notFound("unknown rid " + std::to_string(rid));
    }
    if (it->second.isBody != wantBody) {
      return Error::invalid("rid " + std::to_string(rid) + " is " +
                            (it->second.isBody ? "a response body" : "a request") + ", not " +
                            (wantBody ? "a response body" : "a request"));
    }
    return std::nullopt;
  }

  // Closes an entry and its partner. Answers the client request to cancel, or 0.
  RequestId close(Rid rid) {
    auto it = entries.find(rid);
    if (it == entries.end())
      return 0;
    RequestId clientId = it->second.clientId;
    Rid partner = it->second.partner;
    entries.erase(it);
    if (partner != 0)
      entries.erase(partner);
    --openRequests; // every entry belongs to exactly one request: itself or its partner
    return clientId;
  }

  // Sends the current hop of request `rid`. Called with `mutex` held, on purpose: start() only
  // queues the request, and onHead takes the lock first, so it always finds clientId set.
  void startHop(const std::shared_ptr<State>& self, Rid rid, Entry& entry, const Reply& reply) {
    HttpRequest request = entry.request;
    request.followRedirects = false;
    entry.clientId =
        client.start(std::move(request), [self, rid, reply](Result<HttpResponseHead> head) {
          self->onHead(self, rid, std::move(head), reply);
        });
  }

  // The head of one hop arrived (I/O thread): follow a redirect, or answer the page.
  void onHead(const std::shared_ptr<State>& self, Rid requestRid, Result<HttpResponseHead> head,
              const Reply& reply) {
    Result<std::string> out = Error::cancelled("request cancelled");
    RequestId release = 0;
    bool followed = false;
    {
      std::lock_guard lock(mutex);
      auto it = entries.find(requestRid);
      std::optional<Result<HttpRequest>> hop;
      if (it != entries.end() && head) {
        hop = nextHop(*head, it->second.request, it->second.hops, scope);
      }
      if (it == entries.end()) {
        // Cancelled while the head was on its way: the cancel closed the transfer.
      } else if (!head) {
        out = head.error();
        close(requestRid);
      } else if (hop && !*hop) {
        out = hop->error();
        release = close(requestRid);
      } else if (hop) {
        // The redirect's own body is not wanted: its transfer goes, the next hop starts.
        release = it->second.clientId;
        it->second.request = std::move(**hop);
        ++it->second.hops;
        startHop(self, requestRid, it->second, reply);
        followed = true;
      } else {
        Rid bodyRid = issue();
        out = headToJson(*head, bodyRid);
        if (hasNoBody(head->status)) {
          // The page never reads these bodies: release the request now.
          release = close(requestRid);
        } else {
          Entry body;
          body.isBody = true;
          body.clientId = it->second.clientId;
          body.partner = requestRid;
          body.lastUse = ++clock;
          it->second.partner = bodyRid;
          it->second.request = HttpRequest{};
          entries.emplace(bodyRid, std::move(body));
        }
      }
    }
    if (release != 0)
      client.cancel(release);
    if (followed)
      return;
    if (out) {
      answer(reply, std::move(out));
    } else {
      fail(reply, std::move(out).error());
    }
  }
};

HttpProxy::HttpProxy(CurlHttpClient& client, ProxyScope scope)
    : HttpProxy(client, std::move(scope), Limits{}) {}

HttpProxy::HttpProxy(CurlHttpClient& client, ProxyScope scope, Limits limits)
    : state_(std::make_shared<State>(client, std::move(scope), limits)) {}

HttpProxy::~HttpProxy() {
  std::vector<RequestId> toCancel;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [rid, entry] : state_->entries) {
      if (entry.clientId != 0 && !entry.isBody)
        toCancel.push_back(entry.clientId);
    }
    state_->entries.clear();
    state_->openRequests = 0;
  }
  for (RequestId id : toCancel)
    state_->client.cancel(id);
}

void HttpProxy::setServiceCalls(ServiceCallPreparer prepare) {
  state_->prepareServiceCall = std::move(prepare);
}

bool HttpProxy::handles(std::string_view command) noexcept {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

void HttpProxy::handle(std::string_view command, std::string_view argsJson, Reply reply) noexcept {
  Result<json> args = Error::internal("arguments could not be read");
  try {
    args = parseArgs(argsJson);
  } catch (...) {
  }
  if (!args)
    return fail(reply, args.error());
  handleParsed(command, *args, std::move(reply));
}

void HttpProxy::httpFetch(std::string_view a, Reply r) noexcept {
  handle(kCommands[0], a, r);
}
void HttpProxy::httpFetchSend(std::string_view a, Reply r) noexcept {
  handle(kCommands[1], a, r);
}
void HttpProxy::httpFetchReadBody(std::string_view a, Reply r) noexcept {
  handle(kCommands[2], a, r);
}
void HttpProxy::httpFetchCancel(std::string_view a, Reply r) noexcept {
  handle(kCommands[3], a, r);
}
void HttpProxy::httpFetchCancelBody(std::string_view a, Reply r) noexcept {
  handle(kCommands[4], a, r);
}

namespace {

// The answer of a command: now (a value or an error), or nullopt when a callback answers later.
using Answer = std::optional<Result<std::string>>;

void deliver(const HttpProxy::Reply& reply, Result<std::string> out) noexcept {
  if (out) {
    answer(reply, std::move(out));
  } else {
    fail(reply, std::move(out).error());
  }
}

Answer fetchCommand(const std::shared_ptr<HttpProxy::State>& state, const json& args,
                    const HttpProxy::Reply& reply) {
  bool relative = false;
  Result<HttpRequest> request =
      requestFromConfig(args, state->scope, state->limits.maxRequestBodyBytes,
                        static_cast<bool>(state->prepareServiceCall), relative);
  if (!request) {
    return request.error();
  }
  if (!relative) {
    return state->open(std::move(request).value());
  }
  // The preparer answers later, on its own thread; the request opens then.
  state->prepareServiceCall(std::move(request).value(), [state, reply](Result<HttpRequest> ready) {
    deliver(reply,
            ready ? state->open(std::move(ready).value()) : Result<std::string>(ready.error()));
  });
  return std::nullopt;
}

Answer sendCommand(const std::shared_ptr<HttpProxy::State>& state, const json& args,
                   const HttpProxy::Reply& reply) {
  Result<Rid> rid = ridArgument(args);
  if (!rid) {
    return rid.error();
  }
  std::lock_guard lock(state->mutex);
  if (auto e = state->lookupError(*rid, false)) {
    return *e;
  }
  HttpProxy::State::Entry& entry = state->entries[*rid];
  if (entry.sent) {
    return Error::invalid("request " + std::to_string(*rid) + " was already sent");
  }
  entry.sent = true;
  state->startHop(state, *rid, entry, reply);
  return std::nullopt;
}

Answer readBodyCommand(const std::shared_ptr<HttpProxy::State>& state, const json& args,
                       const HttpProxy::Reply& reply) {
  Result<Rid> rid = ridArgument(args);
  if (!rid) {
    return rid.error();
  }
  std::lock_guard lock(state->mutex);
  if (auto e = state->lookupError(*rid, true)) {
    return *e;
  }
  HttpProxy::State::Entry& entry = state->entries[*rid];
  if (entry.reading) {
    return Error::invalid("a read of body " + std::to_string(*rid) + " is already pending");
  }
  entry.reading = true;
  entry.lastUse = ++state->clock;
  const Rid bodyRid = *rid;
  state->client.read(entry.clientId, [state, bodyRid, reply](Result<BodyChunk> chunk) {
    Result<std::string> out = Error::cancelled("body cancelled");
    {
      std::lock_guard lock2(state->mutex);
      auto it = state->entries.find(bodyRid);
      if (!chunk) {
        out = chunk.error();
        state->close(bodyRid);
      } else if (it == state->entries.end()) {
        // Cancelled while the bytes were on their way.
      } else if (chunk->end) {
        out = std::string("[1]");
        state->close(bodyRid);
      } else {
        it->second.reading = false;
        it->second.lastUse = ++state->clock;
        out = bytesToJson(chunk->bytes, 0);
      }
    }
    deliver(reply, std::move(out));
  });
  return std::nullopt;
}

Answer cancelCommand(const std::shared_ptr<HttpProxy::State>& state, const json& args, bool body) {
  Result<Rid> rid = ridArgument(args);
  if (!rid) {
    return rid.error();
  }
  RequestId toCancel = 0;
  {
    std::lock_guard lock(state->mutex);
    std::optional<Error> e = state->lookupError(*rid, body);
    if (e && !(e->kind == ErrorKind::NotFound && *rid < state->nextRid)) {
      return *e;
    }
    // Closing an already closed rid is a no-op: an abort may race the body's end.
    toCancel = state->close(*rid);
  }
  if (toCancel != 0)
    state->client.cancel(toCancel);
  return std::string("null");
}

} // namespace

void HttpProxy::handleParsed(std::string_view command, const json& args, Reply reply) noexcept {
  // Answers computed here go out after every lock is released; asynchronous ones come from the
  // client's callbacks.
  Answer now;
  const std::shared_ptr<State> state = state_;
  try {
    if (command == "http_fetch") {
      now = fetchCommand(state, args, reply);
    } else if (command == "http_fetch_send") {
      now = sendCommand(state, args, reply);
    } else if (command == "http_fetch_read_body") {
      now = readBodyCommand(state, args, reply);
    } else if (command == "http_fetch_cancel" || command == "http_fetch_cancel_body") {
      now = cancelCommand(state, args, command == "http_fetch_cancel_body");
    } else {
      now = Error::notFound("unknown command " + std::string(command));
    }
  } catch (const std::exception& e) {
    now = Error::internal(std::string(command) + " failed: " + e.what());
    log::error("http", now->error().message);
  } catch (...) {
    now = Error::internal(std::string(command) + " failed");
    log::error("http", now->error().message);
  }
  if (now) {
    deliver(reply, std::move(*now));
  }
}

} // namespace wrendle::shell::http
