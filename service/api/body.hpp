// Request bodies: one parse with simdjson (the reader the content library uses), then typed
// field access for the request structs' fromJson. A missing or mistyped field is Invalid (400)
// naming the field. The views a body hands out point into the parser of the calling thread and
// stay valid until that thread parses the next body.
#pragma once

#include "base/result.hpp"
#include "service/http_util.hpp" // trimmed, requireOneOf

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::service::api {

// The most ids one request may name: far more than a tree or selection holds.
constexpr size_t kMaxIdsPerRequest = 10'000;
// Ids are short; a longer one is refused before it reaches the store.
constexpr size_t kMaxIdBytes = 200;

class JsonBody {
public:
  // Parses `text`, which must be a JSON object (valid UTF-8, nesting within simdjson's depth).
  static Result<JsonBody> parse(std::string_view text);

  bool has(std::string_view key) const;
  Result<std::string> string(std::string_view key, size_t maxBytes) const;
  // Absent or null: nullopt.
  Result<std::optional<std::string>> optionalString(std::string_view key, size_t maxBytes) const;
  Result<int64_t> integer(std::string_view key) const;
  // A list of ids, at most kMaxIdsPerRequest of at most kMaxIdBytes each.
  Result<std::vector<std::string>> idList(std::string_view key) const;
  // A member that must be present and is an id or null.
  Result<std::optional<std::string>> nullableId(std::string_view key) const;
  // The member's JSON kind, when present.
  std::optional<simdjson::dom::element_type> typeOf(std::string_view key) const;
  // The exact bytes of the member's value as received (the last one when a key repeats).
  std::optional<std::string_view> rawMember(std::string_view key) const;

private:
  JsonBody(std::string_view text, simdjson::dom::object root) : text_(text), root_(root) {}
  std::optional<simdjson::dom::element> member(std::string_view key) const;

  std::string_view text_;
  simdjson::dom::object root_;
};

// Reads the fields of one body for a request struct's fromJson, keeping the first refusal:
// fromJson reads every field into the struct, then answers done(struct), which is that refusal
// when there was one.
//
//   return f.done(CreateProject{f.name("name", kMaxNameBytes), f.optionalString("brief", 100)});
class Fields {
public:
  explicit Fields(const JsonBody& body) : body_(body) {}

  bool has(std::string_view key) const { return body_.has(key); }
  const JsonBody& body() const { return body_; }

  std::string string(std::string_view key, size_t maxBytes);
  std::optional<std::string> optionalString(std::string_view key, size_t maxBytes);
  // Trimmed and not empty.
  std::string name(std::string_view key, size_t maxBytes);
  std::optional<std::string> optionalName(std::string_view key, size_t maxBytes);
  // One of `allowed`.
  std::string choice(std::string_view key, std::initializer_list<const char*> allowed);
  std::optional<std::string> optionalChoice(std::string_view key,
                                            std::initializer_list<const char*> allowed);
  int64_t integer(std::string_view key);
  std::vector<std::string> idList(std::string_view key);
  std::optional<std::string> nullableId(std::string_view key);

  // Keeps `error` unless an earlier field was refused.
  void refuse(Error error);
  template <typename T> Result<T> done(T value) {
    if (error_)
      return *error_;
    return value;
  }

private:
  template <typename T> T keep(Result<T> r) {
    if (!r) {
      refuse(r.error());
      return T{};
    }
    return std::move(*r);
  }

  const JsonBody& body_;
  std::optional<Error> error_;
};

// Frees the calling thread's parser when a large body grew it, so that a burst of big saves does
// not leave every server thread holding tens of megabytes. Call once the body is no longer read.
void releaseLargeParser();

// True when `text` is a JSON object (checked with a parser of its own, so a body being read
// stays valid).
bool isJsonObjectText(std::string_view text);

// The exact text of the top-level member `key` of the JSON object `json`, which must already
// have been parsed successfully; nullopt when the member is absent. Duplicated keys: the last.
std::optional<std::string_view> rawMember(std::string_view json, std::string_view key);

} // namespace wrendle::service::api
