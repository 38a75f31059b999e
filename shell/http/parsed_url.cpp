#include "shell/http/parsed_url.hpp"

#include "shell/http/curl_init.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>

namespace wrendle::shell::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const noexcept { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// One part of the URL, or nullopt-like empty pointer when the URL does not have it.
CurlString getPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK) {
    return nullptr;
  }
  return CurlString(out);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

} // namespace

std::string ParsedUrl::origin() const {
  std::string out = scheme + "://" + host;
  if (!defaultPort) {
    out += ":" + std::to_string(port);
  }
  return out;
}

Result<ParsedUrl> parseUrl(std::string_view text) {
  initCurlOnce();
  if (text.find('\0') != std::string_view::npos) {
    return Error::invalid("URL contains a NUL character");
  }
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) {
    return Error::internal("out of memory parsing a URL");
  }
  const std::string owned(text);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0); rc != CURLUE_OK) {
    return Error::invalid(std::string("not a valid absolute URL (") + curl_url_strerror(rc) + ")");
  }
  CurlString whole = getPart(u.get(), CURLUPART_URL);
  CurlString scheme = getPart(u.get(), CURLUPART_SCHEME);
  CurlString host = getPart(u.get(), CURLUPART_HOST);
  CurlString port = getPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!whole || !scheme) {
    return Error::invalid("not a valid absolute URL");
  }
  if (!host || *host == '\0') {
    return Error::invalid("URL has no host");
  }
  ParsedUrl out;
  out.url = whole.get();
  out.scheme = lower(scheme.get());
  out.host = lower(host.get());
  out.port = port ? std::atoi(port.get()) : -1;
  out.defaultPort = getPart(u.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT) == nullptr;
  CurlString path = getPart(u.get(), CURLUPART_PATH);
  out.path = path ? path.get() : "/";
  out.hasQueryOrFragment = getPart(u.get(), CURLUPART_QUERY) != nullptr ||
                           getPart(u.get(), CURLUPART_FRAGMENT) != nullptr;
  out.hasUserInfo = getPart(u.get(), CURLUPART_USER) != nullptr ||
                    getPart(u.get(), CURLUPART_PASSWORD) != nullptr;
  return out;
}

Result<std::string> resolveUrl(std::string_view base, std::string_view reference) {
  initCurlOnce();
  if (base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos) {
    return Error::invalid("URL contains a NUL character");
  }
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) {
    return Error::internal("out of memory parsing a URL");
  }
  const std::string ownedBase(base);
  const std::string ownedReference(reference);
  if (curl_url_set(u.get(), CURLUPART_URL, ownedBase.c_str(), 0) != CURLUE_OK) {
    return Error::invalid("not a valid absolute URL");
  }
  // With a URL already set, a relative reference is resolved against it.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, ownedReference.c_str(), 0);
      rc != CURLUE_OK) {
    return Error::invalid(std::string("not a valid address (") + curl_url_strerror(rc) + ")");
  }
  CurlString whole = getPart(u.get(), CURLUPART_URL);
  if (!whole) {
    return Error::invalid("not a valid address");
  }
  return std::string(whole.get());
}

} // namespace wrendle::shell::http
