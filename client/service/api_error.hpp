// ApiError: how a refused service call reaches the caller. It is an Error of kind Http with the
// answer's HTTP status (401 when there was no token to send); network failures keep their own
// kinds (Offline, Tls, Timeout, Cancelled) so that the offline store can tell "the service said
// no" from "the service could not be reached".
//
// The message of a refused call, by the answer's body:
//   | body                                               | message                              |
//   |----------------------------------------------------|--------------------------------------|
//   | starts with "<!DOCTYPE" or "<html", or holds       | "{path} is not on this server (it    |
//   | "<html" anywhere: a web page, not the API          | answered with a page, not JSON). ..."|
//   | any other text                                     | its first 300 characters             |
//   | empty or unreadable                                | the status text                      |
#pragma once

#include "base/result.hpp"
#include "client/session/oauth.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client::service {

inline constexpr std::string_view kNoSession = "No session";
// How much of a refusal's body the message carries, in UTF-16 units.
inline constexpr std::size_t kApiErrorBodyUnits = 300;

inline Error apiError(int status, std::string message) {
  return Error::http(status, std::move(message));
}

// True for an answer of the service (kind Http with a status), false for a transport failure.
inline bool isApiError(const Error& error) {
  return error.kind == ErrorKind::Http && error.status > 0;
}

// True when the body is a web page rather than the API's text or JSON.
bool looksLikeWebPage(std::string_view body);

// The message of a refused call (see the table above). `origin` empty means the page's own
// origin, named "the dev proxy target".
std::string apiErrorMessage(int status, std::string_view statusText, std::string_view path,
                            std::string_view body, std::string_view origin);

// The standard reason phrase of a status ("Not Found"); "" for one we do not know. Used when
// the transport gives none (HTTP/2).
std::string_view standardStatusText(int status);

// The Warn line written for 401, 403 and 404:
// "api {status} {path} → server={origin} issuer={iss} azp={azp} expiresIn={seconds}s".
std::string accessWarnLine(int status, std::string_view path, std::string_view origin,
                           const std::optional<session::TokenDescription>& token);

} // namespace wrendle::client::service
