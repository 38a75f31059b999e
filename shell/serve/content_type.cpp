#include "shell/serve/content_type.hpp"

#include <array>
#include <utility>

namespace wrendle::shell::serve {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"woff2", "font/woff2"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

} // namespace

std::string_view content_type(std::optional<std::string_view> extension) {
  if (!extension) {
    return kOctetStream;
  }
  for (const auto& [ext, type] : kTypes) {
    if (ext == *extension) {
      return type;
    }
  }
  return kOctetStream;
}

std::optional<std::string_view> extensionOf(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

} // namespace wrendle::shell::serve
