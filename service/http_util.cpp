#include "service/http_util.hpp"

namespace wrendle::service {

int httpStatusFor(const Error& error) {
  if (error.status != 0)
    return error.status;
  switch (error.kind) {
  case ErrorKind::Invalid:
    return 400;
  case ErrorKind::NotFound:
    return 404;
  case ErrorKind::Refused:
    return 403;
  case ErrorKind::Timeout:
    return 503;
  default:
    return 500;
  }
}

void sendError(httplib::Response& res, const Error& error) {
  res.status = httpStatusFor(error);
  // Internal failures are logged by the caller; the answer does not carry their details.
  const std::string text =
      res.status >= 500 ? "The service could not complete the request." : error.message;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

Result<void> requireOneOf(const std::string& value, const char* key,
                          std::initializer_list<const char*> allowed) {
  std::string list;
  for (const char* a : allowed) {
    if (value == a)
      return {};
    list += list.empty() ? a : std::string(", ") + a;
  }
  return Error::invalid(std::string(key) + " must be one of " + list);
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

} // namespace wrendle::service
