#include "service/http_util.hpp"

namespace wrendle::service {

int httpStatusFor(const Error& error) {
  if (error.status != 0)
    return error.status;
  switch (error.kind) {
  case ErrorKind::Invalid:
    return 400;
  case ErrorKind::NotFound:
    return 404;
  case ErrorKind::Refused:
    return 403;
  case ErrorKind::Timeout:
    return 503;
  default:
    return 500;
  }
}

void sendError(httplib::Response& res, const Error& error) {
  res.status = httpStatusFor(error);
  // Internal failures are logged by the caller; the answer does not carry their details.
  const std::string text =
      res.status >= 500 ? "The service could not complete the request." : error.message;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

Result<Json> parseObjectBody(const httplib::Request& req) {
  auto body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded())
    return Error::invalid("The body is not valid JSON");
  if (!body.is_object())
    return Error::invalid("The body must be a JSON object");
  return body;
}

Result<std::string> requireString(const Json& body, const char* key, size_t maxBytes) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string())
    return Error::invalid(std::string(key) + " must be a string");
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > maxBytes)
    return Error::invalid(std::string(key) + " is longer than " + std::to_string(maxBytes) +
                          " bytes");
  return s;
}

Result<std::optional<std::string>> optionalString(const Json& body, const char* key,
                                                  size_t maxBytes) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null())
    return std::optional<std::string>();
  auto s = requireString(body, key, maxBytes);
  if (!s)
    return s.error();
  return std::optional<std::string>(std::move(*s));
}

Result<int64_t> requireInteger(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer())
    return Error::invalid(std::string(key) + " must be an integer");
  return it->get<int64_t>();
}

Result<std::vector<std::string>> requireStringArray(const Json& body, const char* key) {
  constexpr size_t kMaxItems = 10'000; // far more than any tree or selection holds
  const auto it = body.find(key);
  if (it == body.end() || !it->is_array())
    return Error::invalid(std::string(key) + " must be a list of ids");
  if (it->size() > kMaxItems)
    return Error::invalid(std::string(key) + " holds too many ids");
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string())
      return Error::invalid(std::string(key) + " must be a list of ids");
    out.push_back(v.get<std::string>());
  }
  return out;
}

Result<std::optional<std::string>> requireNullableId(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end())
    return Error::invalid(std::string(key) + " is missing");
  if (it->is_null())
    return std::optional<std::string>();
  if (!it->is_string())
    return Error::invalid(std::string(key) + " must be an id or null");
  return std::optional<std::string>(it->get<std::string>());
}

Result<void> requireOneOf(const std::string& value, const char* key,
                          std::initializer_list<const char*> allowed) {
  std::string list;
  for (const char* a : allowed) {
    if (value == a)
      return {};
    list += list.empty() ? a : std::string(", ") + a;
  }
  return Error::invalid(std::string(key) + " must be one of " + list);
}

namespace {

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

} // namespace

std::optional<std::string_view> rawMember(std::string_view json, std::string_view key) {
  size_t i = skipSpace(json, 0);
  if (i >= json.size() || json[i] != '{')
    return std::nullopt;
  std::optional<std::string_view> found;
  i = skipSpace(json, i + 1);
  while (i < json.size() && json[i] == '"') {
    const size_t keyEnd = skipString(json, i);
    const auto name = Json::parse(json.substr(i, keyEnd - i), nullptr, false);
    i = skipSpace(json, keyEnd);
    if (i >= json.size() || json[i] != ':')
      return std::nullopt;
    i = skipSpace(json, i + 1);
    const size_t valueEnd = skipValue(json, i);
    if (name.is_string() && name.get_ref<const std::string&>() == key)
      found = json.substr(i, valueEnd - i);
    i = skipSpace(json, valueEnd);
    if (i < json.size() && json[i] == ',')
      i = skipSpace(json, i + 1);
  }
  return found;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

} // namespace wrendle::service
