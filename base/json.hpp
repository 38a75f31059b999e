// JSON helpers over nlohmann/json. Nothing here throws.
// - parseJson(text): Result<json>; malformed text or invalid UTF-8 is ErrorKind::Invalid.
// - dumpJson(j): text; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
// - dumpJs(j): text exactly as the page's JSON.stringify writes it (numbers!).
// - requireString(obj, "name"): the field, or an Invalid error naming it (for fromJson).
// `ordered_json` keeps keys in insertion order: use it wherever key order is a contract (wire
// payloads compared as text, files read by people); `json` sorts keys.
#pragma once

#include "base/result.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// How deeply parse accepts arrays and objects nested: far beyond any real payload, and shallow
// enough that the recursive serialiser and readers never exhaust the stack.
constexpr int kMaxJsonDepth = 512;

// Parses JSON text. Fails with ErrorKind::Invalid (position and reason in the message) on
// malformed text, invalid UTF-8, or nesting deeper than kMaxJsonDepth.
Result<json> parseJson(std::string_view text);
Result<ordered_json> parseOrderedJson(std::string_view text);

// Serialises compactly (indent < 0) or indented by `indent` spaces, non-ASCII kept as UTF-8.
std::string dumpJson(const json& j, int indent = -1);
std::string dumpJson(const ordered_json& j, int indent = -1);

// Appends `validUtf8` as a JSON string literal escaped the way JSON.stringify escapes it
// (quote, backslash, control characters; everything else as is). The text must be valid UTF-8.
void appendJsonString(std::string& out, std::string_view validUtf8);

// Serialises compactly the way JavaScript's JSON.stringify does: integers without ".0", other
// numbers in shortest round-trip form with JavaScript's exponent rules (1e+21, 1e-7, 0.000001),
// NaN and ±Infinity as null, -0 as 0; invalid UTF-8 becomes U+FFFD.
std::string dumpJs(const json& j);
std::string dumpJs(const ordered_json& j);

// JavaScript's Number.prototype.toString() for `v`: "NaN", "Infinity", "1e+21", "0.1", ...
std::string jsNumberToString(double v);

namespace detail {
Error jsonNotObject();
Error jsonMissing(std::string_view field);
Error jsonWrongType(std::string_view field, std::string_view expected);

// The field's value, or nullptr when absent. `obj` must be an object.
template <typename J> const J* jsonField(const J& obj, std::string_view field) {
  auto it = obj.find(field);
  return it == obj.end() ? nullptr : &*it;
}

template <typename J> std::optional<std::int64_t> jsonInt(const J& v) {
  // Integers as the page sends them: any JSON number with no fraction that a double holds
  // exactly (|v| <= 2^53), or a larger integer literal that fits in 64 bits.
  constexpr double kMaxExact = 9007199254740992.0;
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    return v.template get<std::int64_t>();
  }
  if (v.is_number_unsigned()) {
    auto u = v.template get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
  }
  if (v.is_number_float()) {
    double d = v.template get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kMaxExact) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}
} // namespace detail

// Typed getters for fromJson. Each fails with ErrorKind::Invalid and a message naming the
// field ("field \"title\" is missing", "field \"title\" must be a string"). `require*` need the
// field; `optional*` answer nullopt when it is absent or null.
template <typename J> Result<std::string> requireString(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr) {
    return detail::jsonMissing(field);
  }
  if (!v->is_string()) {
    return detail::jsonWrongType(field, "a string");
  }
  return v->template get<std::string>();
}

template <typename J> Result<std::int64_t> requireInt(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr) {
    return detail::jsonMissing(field);
  }
  auto i = detail::jsonInt(*v);
  if (!i) {
    return detail::jsonWrongType(field, "an integer");
  }
  return *i;
}

template <typename J> Result<double> requireNumber(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr) {
    return detail::jsonMissing(field);
  }
  if (!v->is_number()) {
    return detail::jsonWrongType(field, "a number");
  }
  return v->template get<double>();
}

template <typename J> Result<bool> requireBool(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr) {
    return detail::jsonMissing(field);
  }
  if (!v->is_boolean()) {
    return detail::jsonWrongType(field, "true or false");
  }
  return v->template get<bool>();
}

// Answers a pointer into `obj` (valid while obj lives and is not changed).
template <typename J> Result<const J*> requireArray(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr) {
    return detail::jsonMissing(field);
  }
  if (!v->is_array()) {
    return detail::jsonWrongType(field, "an array");
  }
  return v;
}

// Answers a pointer into `obj` (valid while obj lives and is not changed).
template <typename J> Result<const J*> requireObject(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr) {
    return detail::jsonMissing(field);
  }
  if (!v->is_object()) {
    return detail::jsonWrongType(field, "an object");
  }
  return v;
}

template <typename J>
Result<std::optional<std::string>> optionalString(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr || v->is_null()) {
    return std::optional<std::string>();
  }
  if (!v->is_string()) {
    return detail::jsonWrongType(field, "a string");
  }
  return std::optional<std::string>(v->template get<std::string>());
}

template <typename J>
Result<std::optional<std::int64_t>> optionalInt(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr || v->is_null()) {
    return std::optional<std::int64_t>();
  }
  auto i = detail::jsonInt(*v);
  if (!i) {
    return detail::jsonWrongType(field, "an integer");
  }
  return std::optional<std::int64_t>(*i);
}

template <typename J>
Result<std::optional<bool>> optionalBool(const J& obj, std::string_view field) {
  if (!obj.is_object()) {
    return detail::jsonNotObject();
  }
  const J* v = detail::jsonField(obj, field);
  if (v == nullptr || v->is_null()) {
    return std::optional<bool>();
  }
  if (!v->is_boolean()) {
    return detail::jsonWrongType(field, "true or false");
  }
  return std::optional<bool>(v->template get<bool>());
}

} // namespace wrendle
