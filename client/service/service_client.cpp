#include "client/service/service_client.hpp"

#include "base/log.hpp"
#include "client/service/api_error.hpp"
#include "client/session/oauth.hpp"

#include <algorithm>
#include <chrono>
#include <strings.h>

namespace wrendle::client::service {

namespace {

using runtime::Task;

bool sameHeader(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The caller's headers without any of `names`.
ports::HeaderList without(ports::HeaderList headers,
                          std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [names](const auto& header) {
    for (std::string_view name : names) {
      if (sameHeader(header.first, name)) {
        return true;
      }
    }
    return false;
  });
  return headers;
}

} // namespace

std::string notSignedInMessage(std::string_view path) {
  return "Not signed in: " + std::string(path) + " needs a Wrendle session.";
}

ServiceClient::ServiceClient(runtime::EventLoop& loop, ports::HttpClient& http,
                             std::string serviceOrigin)
    : loop_(loop), http_(http), origin_(std::move(serviceOrigin)) {}

Task<std::optional<std::string>> ServiceClient::token() {
  if (!tokens_) {
    co_return std::optional<std::string>();
  }
  Result<std::optional<std::string>> token = co_await tokens_();
  co_return std::move(token);
}

Task<json> ServiceClient::get(std::string path, ports::HeaderList headers) {
  return call("GET", std::move(path), std::nullopt, std::move(headers));
}
Task<json> ServiceClient::post(std::string path, json body, ports::HeaderList headers) {
  return call("POST", std::move(path), std::move(body), std::move(headers));
}
Task<json> ServiceClient::put(std::string path, json body, ports::HeaderList headers) {
  return call("PUT", std::move(path), std::move(body), std::move(headers));
}
Task<json> ServiceClient::patch(std::string path, json body, ports::HeaderList headers) {
  return call("PATCH", std::move(path), std::move(body), std::move(headers));
}
Task<json> ServiceClient::del(std::string path, ports::HeaderList headers) {
  return call("DELETE", std::move(path), std::nullopt, std::move(headers));
}

Task<json> ServiceClient::call(std::string method, std::string path, std::optional<json> body,
                               ports::HeaderList headers) {
  Result<std::optional<std::string>> read = co_await token();
  std::optional<std::string> bearer = co_await runtime::orReturn(std::move(read));
  if (!bearer) {
    co_return fail(apiError(401, std::string(kNoSession)));
  }
  ports::HttpRequest request;
  request.method = method;
  request.url = origin_ + path;
  request.headers = without(std::move(headers), {"Authorization", "Content-Type"});
  request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = dumpJson(*body);
  }
  Result<ports::HttpResponse> sent = co_await http_.send(std::move(request));
  ports::HttpResponse response = co_await runtime::orReturn(std::move(sent));
  const int status = response.head.status;
  if (status >= 200 && status < 300) {
    Result<std::string> text = co_await response.body.readAll(ports::kMaxJsonBodyBytes);
    std::string answer = co_await runtime::orReturn(std::move(text));
    Result<json> decoded = parseJson(answer);
    if (!decoded.ok()) {
      co_return fail(Error::invalid("the service's answer to " + path +
                                    " is not JSON: " + decoded.error().message));
    }
    co_return std::move(*decoded);
  }
  Result<std::string> text = co_await response.body.readAll(kMaxErrorBodyBytes);
  const std::string reason = text.ok() ? std::move(*text) : std::string();
  if (status == 401 || status == 403 || status == 404) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(loop_.wallNow().time_since_epoch())
            .count();
    log::warn("session",
              accessWarnLine(status, path, origin_, session::describeAccessToken(*bearer, now)));
  }
  co_return fail(
      apiError(status, apiErrorMessage(status, response.head.statusText, path, reason, origin_)));
}

Task<ports::HttpRequest> ServiceClient::relativeRequest(std::string method,
                                                        std::string pathAndQuery,
                                                        ports::HeaderList headers,
                                                        std::string body) {
  // The target is appended to the service origin, so it must stay a path of that origin.
  const bool underApi = pathAndQuery.starts_with("/api/v1/");
  const bool plain = std::none_of(pathAndQuery.begin(), pathAndQuery.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '#' || c == '\\';
  });
  if (!underApi || !plain) {
    co_return fail(Error::invalid("not a service path: " + pathAndQuery.substr(0, 200)));
  }
  const std::string path = pathAndQuery.substr(0, pathAndQuery.find('?'));
  Result<std::optional<std::string>> read = co_await token();
  std::optional<std::string> bearer = co_await runtime::orReturn(std::move(read));
  if (!bearer) {
    co_return fail(Error::refused(notSignedInMessage(path)));
  }
  ports::HttpRequest request;
  request.method = method;
  request.url = origin_ + pathAndQuery;
  request.headers = without(std::move(headers), {"Authorization", "Host", "Origin", "Cookie"});
  request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  if (method != "GET" && method != "HEAD") {
    request.body = std::move(body);
  }
  co_return request;
}

Task<ports::HttpResponse> ServiceClient::forward(std::string method, std::string pathAndQuery,
                                                 ports::HeaderList headers, std::string body,
                                                 runtime::CancellationToken cancel) {
  Result<ports::HttpRequest> made = co_await relativeRequest(
      std::move(method), std::move(pathAndQuery), std::move(headers), std::move(body));
  ports::HttpRequest request = co_await runtime::orReturn(std::move(made));
  Result<ports::HttpResponse> sent = co_await http_.send(std::move(request), std::move(cancel));
  co_return std::move(sent);
}

} // namespace wrendle::client::service
