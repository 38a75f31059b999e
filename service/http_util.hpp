// Request and answer helpers shared by the service's endpoints: JSON bodies read with typed
// field access (a missing or mistyped field is a 400 naming it), errors written as plain text.
#pragma once

#include "base/result.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::service {

using Json = nlohmann::json;

// A success answer: a status and a JSON body (an empty object at least).
struct Reply {
  int status = 200;
  Json body = Json::object();
};

// The HTTP status an Error answers with: its own status when set, else by kind.
int httpStatusFor(const Error& error);
void sendError(httplib::Response& res, const Error& error);
void sendJson(httplib::Response& res, int status, const Json& body);

// The body as a JSON object; anything else is Invalid.
Result<Json> parseObjectBody(const httplib::Request& req);

// Typed fields. "Optional" ones accept an absent member or null.
Result<std::string> requireString(const Json& body, const char* key, size_t maxBytes);
Result<std::optional<std::string>> optionalString(const Json& body, const char* key,
                                                  size_t maxBytes);
Result<int64_t> requireInteger(const Json& body, const char* key);
Result<std::vector<std::string>> requireStringArray(const Json& body, const char* key);
// A member that must be present and is either an id string or null.
Result<std::optional<std::string>> requireNullableId(const Json& body, const char* key);
// Checks `value` against the allowed words; Invalid names the field and the choices.
Result<void> requireOneOf(const std::string& value, const char* key,
                          std::initializer_list<const char*> allowed);

// The exact text of the top-level member `key` of the JSON object `json`, which must already
// have been parsed successfully; nullopt when the member is absent. Duplicated keys: the last.
std::optional<std::string_view> rawMember(std::string_view json, std::string_view key);

std::string trimmed(std::string_view text);

} // namespace wrendle::service
