// ProxyScope: which URLs the page may reach through the shell's HTTP proxy.
//
// Allowed: the configured HTTPS origins (the service and the identity provider, per
// environment), and plain HTTP on the loopback names "localhost" and "127.0.0.1" at any port.
// The check compares the scheme, host and port of the URL as libcurl parses it, exactly (after
// lower-casing scheme and host): no prefix matching, no trailing-dot or user-info leniency.
#pragma once

#include "base/result.hpp"
#include "shell/http/parsed_url.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace wrendle::shell::http {

class ProxyScope {
public:
  // Builds a scope from origins such as "https://service.example" or "https://id.example:8443".
  // Fails with ErrorKind::Invalid naming the entry when one is not a bare HTTPS origin (a path
  // other than "/", a query, a fragment or user info).
  static Result<ProxyScope> create(const std::vector<std::string>& allowedOrigins);

  // The parsed URL when it is inside the scope. Fails with ErrorKind::Invalid when the text is
  // not an absolute URL, and with ErrorKind::Refused naming the URL's origin when it is outside.
  Result<ParsedUrl> check(std::string_view url) const;

private:
  struct Origin {
    std::string host; // lower case
    int port = 443;
  };
  explicit ProxyScope(std::vector<Origin> origins) : origins_(std::move(origins)) {}

  std::vector<Origin> origins_;
};

} // namespace wrendle::shell::http
