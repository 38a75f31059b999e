// LoopbackHttp: the core's HTTP port as a small blocking adapter over cpp-httplib, for the core's
// tests against the real service on loopback (the shell's own client lives in shell/, which the
// core's tests do not link). One request at a time, answered whole before the task resumes; a
// failure to connect is Offline. `offline` set: every request fails Offline without touching the
// network, as when the device has none.
#pragma once

#include "client/ports/http_client.hpp"

#include <httplib.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace wrendle::client::testing {

class LoopbackHttp final : public ports::HttpClient {
public:
  int requests = 0;
  bool offline = false;

private:
  class WholeBody final : public ports::HttpBody::Source {
  public:
    explicit WholeBody(std::string body) : body_(std::move(body)) {}

  private:
    runtime::Task<std::optional<std::string>> nextImpl(runtime::CancellationToken) override {
      if (done_ || body_.empty()) {
        co_return std::optional<std::string>();
      }
      done_ = true;
      co_return std::optional<std::string>(body_);
    }
    std::string body_;
    bool done_ = false;
  };

  runtime::Task<ports::HttpResponse> sendImpl(ports::HttpRequest request,
                                              runtime::CancellationToken) override {
    ++requests;
    if (offline) {
      co_return fail(Error::offline("could not reach " + request.url + ": offline (test)"));
    }
    const std::size_t slash = request.url.find('/', request.url.find("//") + 2);
    httplib::Client client(request.url.substr(0, slash));
    httplib::Request req;
    req.method = request.method;
    req.path = slash == std::string::npos ? "/" : request.url.substr(slash);
    for (const auto& [name, value] : request.headers) {
      req.headers.emplace(name, value);
    }
    req.body = request.body;
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    if (!client.send(req, res, error)) {
      co_return fail(
          Error::offline("could not reach " + request.url + ": " + httplib::to_string(error)));
    }
    ports::HttpResponse response;
    response.head.status = res.status;
    response.head.statusText = res.reason;
    response.head.url = request.url;
    response.body = ports::HttpBody(std::make_unique<WholeBody>(res.body));
    co_return response;
  }
};

} // namespace wrendle::client::testing
