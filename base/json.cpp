#include "base/json.hpp"

#include "base/text.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

namespace wrendle {

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0; // start of the run not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

namespace {

// The deepest nesting of arrays and objects in `text`, scanning brackets outside strings.
// Malformed text may answer anything; the parser reports it.
int nestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
    case '"':
      inString = true;
      break;
    case '[':
    case '{':
      deepest = std::max(deepest, ++depth);
      break;
    case ']':
    case '}':
      --depth;
      break;
    default:
      break;
    }
  }
  return deepest;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is readable.
std::string readableParseError(const char* what) {
  std::string_view s(what);
  if (!s.empty() && s.front() == '[') {
    auto close = s.find("] ");
    if (close != std::string_view::npos) {
      s.remove_prefix(close + 2);
    }
  }
  return "invalid JSON: " + std::string(s);
}

template <typename J> Result<J> parseAny(std::string_view text) {
  if (nestingDepth(text) > kMaxJsonDepth) {
    return Error::invalid("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) +
                          " levels");
  }
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return Error::invalid(readableParseError(e.what()));
  }
}

template <typename J> std::string dumpAny(const J& j, int indent) {
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void appendJsString(std::string& out, std::string_view raw) {
  if (text::isValidUtf8(raw)) {
    appendJsonString(out, raw);
  } else {
    appendJsonString(out, text::toValidUtf8(raw));
  }
}

template <typename J> void appendJsScalar(std::string& out, const J& v) {
  switch (v.type()) {
  case nlohmann::json::value_t::string:
    appendJsString(out, v.template get_ref<const std::string&>());
    break;
  case nlohmann::json::value_t::boolean:
    out += v.template get<bool>() ? "true" : "false";
    break;
  case nlohmann::json::value_t::number_integer:
    out += std::to_string(v.template get<std::int64_t>());
    break;
  case nlohmann::json::value_t::number_unsigned:
    out += std::to_string(v.template get<std::uint64_t>());
    break;
  case nlohmann::json::value_t::number_float: {
    const double d = v.template get<double>();
    out += std::isfinite(d) ? jsNumberToString(d) : "null";
    break;
  }
  default:
    out += "null";
    break; // null, binary, discarded
  }
}

// Iterative, so a deeply nested value cannot exhaust the stack.
template <typename J> std::string dumpJsAny(const J& root) {
  struct Frame {
    const J* node;
    typename J::const_iterator next;
    bool first;
  };
  std::string out;
  std::vector<Frame> stack;
  auto open = [&](const J& v) {
    if (v.is_object()) {
      out.push_back('{');
      stack.push_back({&v, v.cbegin(), true});
    } else if (v.is_array()) {
      out.push_back('[');
      stack.push_back({&v, v.cbegin(), true});
    } else {
      appendJsScalar(out, v);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node->cend()) {
      out.push_back(f.node->is_object() ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (!f.first) {
      out.push_back(',');
    }
    f.first = false;
    auto it = f.next++;
    if (f.node->is_object()) {
      appendJsString(out, it.key());
      out.push_back(':');
    }
    open(*it); // may grow the stack: `f` is not used after this
  }
  return out;
}

} // namespace

namespace detail {
Error jsonNotObject() {
  return Error::invalid("expected a JSON object");
}
Error jsonMissing(std::string_view field) {
  return Error::invalid("field \"" + std::string(field) + "\" is missing");
}
Error jsonWrongType(std::string_view field, std::string_view expected) {
  return Error::invalid("field \"" + std::string(field) + "\" must be " + std::string(expected));
}
} // namespace detail

Result<json> parseJson(std::string_view text) {
  return parseAny<json>(text);
}
Result<ordered_json> parseOrderedJson(std::string_view text) {
  return parseAny<ordered_json>(text);
}

std::string dumpJson(const json& j, int indent) {
  return dumpAny(j, indent);
}
std::string dumpJson(const ordered_json& j, int indent) {
  return dumpAny(j, indent);
}

std::string dumpJs(const json& j) {
  return dumpJsAny(j);
}
std::string dumpJs(const ordered_json& j) {
  return dumpJsAny(j);
}

// Number::toString: take the shortest digits that round-trip (what to_chars gives), then place
// the decimal point the way JavaScript does: plain notation for exponents in [-7, 21), else
// d.ddde±x.
std::string jsNumberToString(double v) {
  if (std::isnan(v)) {
    return "NaN";
  }
  if (std::isinf(v)) {
    return v > 0 ? "Infinity" : "-Infinity";
  }
  if (v == 0) {
    return "0"; // also -0
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) {
    return "NaN"; // cannot happen: 64 bytes hold any double
  }
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') {
      digits.push_back(c);
    }
  }
  int exponent = 0;
  std::string_view expText = sci.substr(e + 1);
  if (!expText.empty() && expText.front() == '+') {
    expText.remove_prefix(1);
  }
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1; // the decimal point sits after n digits
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
  }
  return out;
}

} // namespace wrendle
