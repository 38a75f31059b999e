// HTML escaping for text we place into pages and documents we write ourselves (sign-in forms,
// exported HTML): safe inside element text and inside single- or double-quoted attribute values.
#pragma once

#include <string>
#include <string_view>

namespace wrendle::html {

inline std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace wrendle::html
