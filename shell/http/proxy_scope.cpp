#include "shell/http/proxy_scope.hpp"

namespace wrendle::shell::http {

Result<ProxyScope> ProxyScope::create(const std::vector<std::string>& allowedOrigins) {
  std::vector<Origin> origins;
  for (const std::string& text : allowedOrigins) {
    Result<ParsedUrl> parsed = parseUrl(text);
    if (!parsed) {
      return Error::invalid("allowed origin \"" + text + "\": " + parsed.error().message);
    }
    if (parsed->scheme != "https" || parsed->hasUserInfo || parsed->hasQueryOrFragment ||
        parsed->path != "/") {
      return Error::invalid("allowed origin \"" + text + "\" is not a bare https origin");
    }
    origins.push_back({parsed->host, parsed->port});
  }
  return ProxyScope(std::move(origins));
}

Result<ParsedUrl> ProxyScope::check(std::string_view url) const {
  Result<ParsedUrl> parsed = parseUrl(url);
  if (!parsed) {
    return parsed;
  }
  const ParsedUrl& u = *parsed;
  // Credentials in the URL would become an Authorization header that the page's own fetch
  // refuses to build; refuse them here too rather than send them.
  if (u.hasUserInfo) {
    return Error::refused("URL with user info is outside the proxy scope: " + u.origin());
  }
  bool allowed = false;
  if (u.scheme == "http") {
    allowed = u.host == "localhost" || u.host == "127.0.0.1";
  } else if (u.scheme == "https") {
    for (const Origin& o : origins_) {
      if (o.host == u.host && o.port == u.port) {
        allowed = true;
        break;
      }
    }
  }
  if (!allowed) {
    return Error::refused("URL outside the proxy scope: " + u.origin());
  }
  return parsed;
}

} // namespace wrendle::shell::http
