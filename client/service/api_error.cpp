#include "client/service/api_error.hpp"

#include "base/text.hpp"

namespace wrendle::client::service {

using text::cutUtf16;
using text::toValidUtf8;

bool looksLikeWebPage(std::string_view body) {
  return body.starts_with("<!DOCTYPE") || body.starts_with("<html") ||
         body.find("<html") != std::string_view::npos;
}

std::string_view standardStatusText(int status) {
  switch (status) {
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 408:
    return "Request Timeout";
  case 409:
    return "Conflict";
  case 410:
    return "Gone";
  case 412:
    return "Precondition Failed";
  case 413:
    return "Payload Too Large";
  case 415:
    return "Unsupported Media Type";
  case 422:
    return "Unprocessable Entity";
  case 429:
    return "Too Many Requests";
  case 500:
    return "Internal Server Error";
  case 501:
    return "Not Implemented";
  case 502:
    return "Bad Gateway";
  case 503:
    return "Service Unavailable";
  case 504:
    return "Gateway Timeout";
  default:
    return "";
  }
}

std::string apiErrorMessage(int status, std::string_view statusText, std::string_view path,
                            std::string_view body, std::string_view origin) {
  if (looksLikeWebPage(body)) {
    return std::string(path) +
           " is not on this server (it answered with a page, not JSON). The API is " +
           (origin.empty() ? std::string("the dev proxy target") : std::string(origin)) +
           "; an endpoint that only exists on a branch will 404 here until it is deployed.";
  }
  if (!body.empty()) {
    std::string text = toValidUtf8(body);
    return std::string(cutUtf16(text, kApiErrorBodyUnits));
  }
  if (!statusText.empty()) {
    return std::string(statusText);
  }
  return std::string(standardStatusText(status));
}

std::string accessWarnLine(int status, std::string_view path, std::string_view origin,
                           const std::optional<session::TokenDescription>& token) {
  std::string line = "api " + std::to_string(status) + " " + std::string(path) +
                     " \u2192 server=" + (origin.empty() ? "dev proxy" : std::string(origin));
  if (token) {
    line += " issuer=" + token->issuer + " azp=" + token->authorisedParty +
            " expiresIn=" + (token->seconds ? std::to_string(*token->seconds) : "?") + "s";
  } else {
    line += " issuer=unreadable azp=unreadable expiresIn=?s";
  }
  return line;
}

} // namespace wrendle::client::service
