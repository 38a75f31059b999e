#include "client/store/args.hpp"

namespace wrendle::client::store {

using nlohmann::json;

namespace {
bool isString(const json& j) {
  return j.is_string();
}
bool isInteger(const json& j) {
  return j.is_number_integer();
}
bool isBoolean(const json& j) {
  return j.is_boolean();
}
constexpr std::string_view kString = "a string";
constexpr std::string_view kInteger = "an integer";
constexpr std::string_view kBoolean = "true or false";
} // namespace

const json* ArgsReader::field(std::string_view key, bool required, bool (*wanted)(const json&),
                              std::string_view what) {
  auto it = args_.is_object() ? args_.find(std::string(key)) : args_.end();
  const bool present = it != args_.end() && !it->is_null();
  if (present && wanted(*it)) {
    return &*it;
  }
  if ((present || required) && !problem_) {
    problem_ = "`" + std::string(key) + "` must be " + std::string(what);
  }
  return nullptr;
}

std::string ArgsReader::string(std::string_view key) {
  const json* j = field(key, true, isString, kString);
  return j ? j->get<std::string>() : std::string();
}

std::int64_t ArgsReader::integer(std::string_view key) {
  const json* j = field(key, true, isInteger, kInteger);
  return j ? j->get<std::int64_t>() : 0;
}

bool ArgsReader::boolean(std::string_view key) {
  const json* j = field(key, true, isBoolean, kBoolean);
  return j ? j->get<bool>() : false;
}

std::optional<std::string> ArgsReader::optionalString(std::string_view key) {
  const json* j = field(key, false, isString, kString);
  return j ? std::optional(j->get<std::string>()) : std::nullopt;
}

std::optional<std::int64_t> ArgsReader::optionalInteger(std::string_view key) {
  const json* j = field(key, false, isInteger, kInteger);
  return j ? std::optional(j->get<std::int64_t>()) : std::nullopt;
}

std::optional<bool> ArgsReader::optionalBoolean(std::string_view key) {
  const json* j = field(key, false, isBoolean, kBoolean);
  return j ? std::optional(j->get<bool>()) : std::nullopt;
}

} // namespace wrendle::client::store
