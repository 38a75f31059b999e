#include "service/api/body.hpp"

#include <cstring>

namespace wrendle::service::api {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

Error wrongType(std::string_view key, const char* expected) {
  return Error::invalid(std::string(key) + " must be " + expected);
}

// One parser and one padded copy of the body per server thread, kept between requests so a
// save allocates nothing for its parse once the thread has seen a body of that size.
struct ThreadParser {
  simdjson::dom::parser parser;
  simdjson::ondemand::parser members; // finds the raw text of a member of the body in `padded`
  std::vector<char> padded;
  const char* source = nullptr; // the text last copied into `padded`
  size_t size = 0;
};
ThreadParser& threadParser() {
  thread_local ThreadParser p;
  return p;
}

// A parser grown past this is freed after its request.
constexpr size_t kKeptParserBytes = 1u << 20;

bool parseInto(ThreadParser& tp, std::string_view text, element& root) {
  tp.padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
  if (!text.empty())
    std::memcpy(tp.padded.data(), text.data(), text.size());
  tp.source = text.data();
  tp.size = text.size();
  return tp.parser.parse(tp.padded.data(), text.size(), false).get(root) == simdjson::SUCCESS;
}

void releaseIfLarge(ThreadParser& tp) {
  if (tp.padded.capacity() <= kKeptParserBytes)
    return;
  tp.padded = {};
  tp.source = nullptr;
  tp.size = 0;
  tp.parser = simdjson::dom::parser{};
  tp.members = simdjson::ondemand::parser{};
}

// The raw text of the member's value in `tp.padded`, which holds the object `size` bytes long
// that the DOM parser has already validated; nullopt when absent or when the reader fails.
std::optional<std::string_view> rawMemberOf(ThreadParser& tp, size_t size, std::string_view key) {
  using simdjson::ondemand::json_type;
  simdjson::ondemand::document doc;
  simdjson::ondemand::object object;
  if (tp.members.iterate(tp.padded.data(), size, tp.padded.size()).get(doc) ||
      doc.get_object().get(object))
    return std::nullopt;
  std::optional<std::string_view> found;
  for (auto field : object) {
    std::string_view name;
    if (field.unescaped_key().get(name))
      return std::nullopt;
    if (name != key)
      continue; // the iteration skips the value
    simdjson::ondemand::value value;
    json_type type;
    if (field.value().get(value) || value.type().get(type))
      return std::nullopt;
    std::string_view raw;
    if (type == json_type::object) {
      simdjson::ondemand::object inner;
      if (value.get_object().get(inner) || inner.raw_json().get(raw))
        return std::nullopt;
    } else if (type == json_type::array) {
      simdjson::ondemand::array inner;
      if (value.get_array().get(inner) || inner.raw_json().get(raw))
        return std::nullopt;
    } else {
      raw = value.raw_json_token();
    }
    // The reader's text runs on to the next token: the spaces after the value are not part of it.
    while (!raw.empty() &&
           (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
      raw.remove_suffix(1);
    found = raw;
  }
  return found;
}

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
    ++i;
  return i;
}

// Index just past the string that starts at s[i] == '"'.
size_t skipString(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\')
      ++i;
    else if (s[i] == '"')
      return i + 1;
  }
  return s.size();
}

// Index just past the value that starts at s[i].
size_t skipValue(std::string_view s, size_t i) {
  if (i < s.size() && s[i] == '"')
    return skipString(s, i);
  if (i < s.size() && (s[i] == '{' || s[i] == '[')) {
    int depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = skipString(s, i);
        continue;
      }
      if (c == '{' || c == '[')
        ++depth;
      else if ((c == '}' || c == ']') && --depth == 0)
        return i + 1;
      ++i;
    }
    return s.size();
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' &&
         s[i] != '\n' && s[i] != '\r')
    ++i;
  return i;
}

// True when the quoted key text (quotes included) spells `key`. Escaped keys are unescaped
// through simdjson; plain ones compare directly.
bool keyEquals(std::string_view quoted, std::string_view key) {
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == std::string_view::npos)
    return inner == key;
  simdjson::dom::parser parser;
  std::string_view unescaped;
  if (parser.parse(std::string(quoted)).get_string().get(unescaped) != simdjson::SUCCESS)
    return false;
  return unescaped == key;
}

} // namespace

Result<JsonBody> JsonBody::parse(std::string_view text) {
  element root;
  if (!parseInto(threadParser(), text, root))
    return Error::invalid("The body is not valid JSON");
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS)
    return Error::invalid("The body must be a JSON object");
  return JsonBody(text, object);
}

std::optional<element> JsonBody::member(std::string_view key) const {
  std::optional<element> found;
  for (const auto field : root_)
    if (field.key == key)
      found = field.value;
  return found;
}

bool JsonBody::has(std::string_view key) const {
  return member(key).has_value();
}

std::optional<element_type> JsonBody::typeOf(std::string_view key) const {
  const auto m = member(key);
  if (!m)
    return std::nullopt;
  return m->type();
}

Result<std::string> JsonBody::string(std::string_view key, size_t maxBytes) const {
  const auto m = member(key);
  std::string_view s;
  if (!m || m->get_string().get(s) != simdjson::SUCCESS)
    return wrongType(key, "a string");
  if (s.size() > maxBytes)
    return Error::invalid(std::string(key) + " is longer than " + std::to_string(maxBytes) +
                          " bytes");
  return std::string(s);
}

Result<std::optional<std::string>> JsonBody::optionalString(std::string_view key,
                                                            size_t maxBytes) const {
  const auto m = member(key);
  if (!m || m->is_null())
    return std::optional<std::string>();
  auto s = string(key, maxBytes);
  if (!s)
    return s.error();
  return std::optional<std::string>(std::move(*s));
}

Result<int64_t> JsonBody::integer(std::string_view key) const {
  const auto m = member(key);
  int64_t v = 0;
  if (!m || m->type() != element_type::INT64 || m->get_int64().get(v) != simdjson::SUCCESS)
    return wrongType(key, "an integer");
  return v;
}

Result<std::vector<std::string>> JsonBody::idList(std::string_view key) const {
  const auto m = member(key);
  simdjson::dom::array items;
  if (!m || m->get_array().get(items) != simdjson::SUCCESS)
    return wrongType(key, "a list of ids");
  if (items.size() > kMaxIdsPerRequest)
    return Error::invalid(std::string(key) + " holds too many ids");
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto item : items) {
    std::string_view id;
    if (item.get_string().get(id) != simdjson::SUCCESS || id.size() > kMaxIdBytes)
      return wrongType(key, "a list of ids");
    out.emplace_back(id);
  }
  return out;
}

Result<std::optional<std::string>> JsonBody::nullableId(std::string_view key) const {
  const auto m = member(key);
  if (!m)
    return Error::invalid(std::string(key) + " is missing");
  if (m->is_null())
    return std::optional<std::string>();
  std::string_view id;
  if (m->get_string().get(id) != simdjson::SUCCESS || id.size() > kMaxIdBytes)
    return wrongType(key, "an id or null");
  return std::optional<std::string>(std::string(id));
}

std::optional<std::string_view> JsonBody::rawMember(std::string_view key) const {
  // The body is still in this thread's padded copy (a body is read before the next one is
  // parsed); the member's place there is its place in the text received.
  ThreadParser& tp = threadParser();
  if (tp.source == text_.data() && tp.size == text_.size())
    if (const auto raw = rawMemberOf(tp, text_.size(), key))
      return text_.substr(static_cast<size_t>(raw->data() - tp.padded.data()), raw->size());
  return api::rawMember(text_, key);
}

std::string Fields::string(std::string_view key, size_t maxBytes) {
  return keep(body_.string(key, maxBytes));
}

std::optional<std::string> Fields::optionalString(std::string_view key, size_t maxBytes) {
  return keep(body_.optionalString(key, maxBytes));
}

std::optional<std::string> Fields::optionalName(std::string_view key, size_t maxBytes) {
  auto value = optionalString(key, maxBytes);
  if (!value)
    return value;
  std::string name = trimmed(*value);
  if (name.empty())
    refuse(Error::invalid(std::string(key) + " must not be empty"));
  return name;
}

std::string Fields::name(std::string_view key, size_t maxBytes) {
  std::string name = trimmed(string(key, maxBytes));
  if (name.empty())
    refuse(Error::invalid(std::string(key) + " must not be empty"));
  return name;
}

std::optional<std::string> Fields::optionalChoice(std::string_view key,
                                                  std::initializer_list<const char*> allowed) {
  auto value = optionalString(key, kMaxIdBytes);
  if (value)
    if (auto valid = requireOneOf(*value, std::string(key).c_str(), allowed); !valid)
      refuse(valid.error());
  return value;
}

std::string Fields::choice(std::string_view key, std::initializer_list<const char*> allowed) {
  std::string value = string(key, kMaxIdBytes);
  if (auto valid = requireOneOf(value, std::string(key).c_str(), allowed); !valid)
    refuse(valid.error());
  return value;
}

int64_t Fields::integer(std::string_view key) {
  return keep(body_.integer(key));
}

std::vector<std::string> Fields::idList(std::string_view key) {
  return keep(body_.idList(key));
}

std::optional<std::string> Fields::nullableId(std::string_view key) {
  return keep(body_.nullableId(key));
}

void Fields::refuse(Error error) {
  if (!error_)
    error_ = std::move(error);
}

void releaseLargeParser() {
  releaseIfLarge(threadParser());
}

bool isJsonObjectText(std::string_view text) {
  thread_local ThreadParser inner;
  element root;
  const bool object = parseInto(inner, text, root) && root.is_object();
  releaseIfLarge(inner);
  return object;
}

std::optional<std::string_view> rawMember(std::string_view json, std::string_view key) {
  size_t i = skipSpace(json, 0);
  if (i >= json.size() || json[i] != '{')
    return std::nullopt;
  std::optional<std::string_view> found;
  i = skipSpace(json, i + 1);
  while (i < json.size() && json[i] == '"') {
    const size_t keyEnd = skipString(json, i);
    const std::string_view quoted = json.substr(i, keyEnd - i);
    i = skipSpace(json, keyEnd);
    if (i >= json.size() || json[i] != ':')
      return std::nullopt;
    i = skipSpace(json, i + 1);
    const size_t valueEnd = skipValue(json, i);
    if (keyEquals(quoted, key))
      found = json.substr(i, valueEnd - i);
    i = skipSpace(json, valueEnd);
    if (i < json.size() && json[i] == ',')
      i = skipSpace(json, i + 1);
  }
  return found;
}

} // namespace wrendle::service::api
