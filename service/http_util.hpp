// Answer helpers shared by the service's endpoints: errors written as plain text, JSON answers.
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

// The HTTP status an Error answers with: its own status when set, else by kind.
int httpStatusFor(const Error& error);
void sendError(httplib::Response& res, const Error& error);
void sendJson(httplib::Response& res, int status, const Json& body);

// Checks `value` against the allowed words; Invalid names the field and the choices.
Result<void> requireOneOf(const std::string& value, const char* key,
                          std::initializer_list<const char*> allowed);

std::string trimmed(std::string_view text);

} // namespace wrendle::service
