// ParsedUrl: an absolute URL as libcurl reads it. The proxy's scope check and the request that
// follows both use this one parse, so what is checked is exactly what is fetched.
#pragma once

#include "base/result.hpp"

#include <string>
#include <string_view>

namespace wrendle::shell::http {

struct ParsedUrl {
  std::string url;          // the whole URL re-serialised by libcurl; what the request is sent to
  std::string scheme;       // lower case ("https")
  std::string host;         // lower case; IPv6 literals keep their brackets ("[::1]")
  int port = 0;             // the explicit port, else the scheme's default (443, 80)
  bool defaultPort = true;  // port is the scheme's default, spelled out or not
  std::string path;         // "/" at least
  bool hasUserInfo = false; // a user name or password before the host
  bool hasQueryOrFragment = false; // a "?" or "#" part

  // "scheme://host" plus ":port" when the port is not the scheme's default. Carries no path,
  // query or user info, so it is safe to show in errors and logs.
  std::string origin() const;
};

// Parses an absolute URL. Fails with ErrorKind::Invalid (and libcurl's reason) for text that is
// not an absolute URL of a scheme libcurl knows, or that has no host.
Result<ParsedUrl> parseUrl(std::string_view text);

// Resolves a reference (a redirect's Location: absolute, or relative such as "/x" or "../y")
// against the absolute URL `base`, as libcurl does when it follows a redirect itself. Fails with
// ErrorKind::Invalid when the result is not a valid URL.
Result<std::string> resolveUrl(std::string_view base, std::string_view reference);

} // namespace wrendle::shell::http
