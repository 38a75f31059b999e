// The ports' shared, non-virtual parts: header lookup, body reading, the browser's address check.
#include "client/ports/browser.hpp"
#include "client/ports/http_client.hpp"

#include <algorithm>
#include <cctype>

namespace wrendle::client::ports {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}
} // namespace

std::optional<std::string_view> HttpResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) {
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

runtime::Task<std::optional<std::string>> HttpBody::read(runtime::CancellationToken token) {
  while (source_) {
    Result<std::optional<std::string>> piece = co_await source_->next(token);
    if (!piece.ok() || !piece->has_value()) {
      // Ended or failed: the transfer is over, later reads answer the end.
      source_.reset();
      co_return std::move(piece);
    }
    if (!(*piece)->empty()) {
      co_return std::move(piece);
    }
  }
  co_return std::nullopt;
}

runtime::Task<std::string> HttpBody::readAll(std::size_t maxBytes,
                                             runtime::CancellationToken token) {
  std::string all;
  for (;;) {
    Result<std::optional<std::string>> piece = co_await read(token);
    if (!piece.ok()) {
      co_return fail(std::move(piece).error());
    }
    if (!piece->has_value()) {
      co_return all;
    }
    if (all.size() + (*piece)->size() > maxBytes) {
      source_.reset();
      co_return fail(
          Error::invalid("the answer is larger than " + std::to_string(maxBytes) + " bytes"));
    }
    all += **piece;
  }
}

bool isOpenableUrl(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return false;
  }
  // Control characters never belong in an address handed to another program.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return false;
  }
  std::string_view scheme = url.substr(0, colon);
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https") ||
         equalsIgnoringCase(scheme, "mailto") || equalsIgnoringCase(scheme, "tel");
}

Result<void> Browser::open(std::string url) {
  if (!isOpenableUrl(url)) {
    return Error::refused(std::string(kNotOpenable));
  }
  return openImpl(std::move(url));
}

} // namespace wrendle::client::ports
