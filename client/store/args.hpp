// ArgsReader: reads an intent's arguments field by field for its fromJson, keeping the first
// problem, so fromJson reads as the list of its fields:
//
//   static Result<RenameArgs> fromJson(const nlohmann::json& json) {
//     ArgsReader in(json);
//     RenameArgs args{in.string("projectId"), in.string("name")};
//     return in.finish(std::move(args));
//   }
//
// A missing or mistyped field reads as a default value and makes finish() fail (Invalid) with
// "`<field>` must be <what>" for the first such field. Null counts as missing.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace wrendle::client::store {

class ArgsReader {
public:
  explicit ArgsReader(const nlohmann::json& args) : args_(args) {}

  // Required fields.
  std::string string(std::string_view key);
  std::int64_t integer(std::string_view key);
  bool boolean(std::string_view key);
  // Optional fields: nullopt when absent or null; present with another type is a problem.
  std::optional<std::string> optionalString(std::string_view key);
  std::optional<std::int64_t> optionalInteger(std::string_view key);
  std::optional<bool> optionalBoolean(std::string_view key);

  // The value, or the first problem.
  template <typename T> Result<T> finish(T value) {
    if (problem_) {
      return Error::invalid(std::move(*problem_));
    }
    return value;
  }

private:
  // The field's value when present (not null) with the wanted type; else records a problem
  // (when present, or when `required`) and answers null.
  const nlohmann::json* field(std::string_view key, bool required,
                              bool (*wanted)(const nlohmann::json&), std::string_view what);

  const nlohmann::json& args_;
  std::optional<std::string> problem_;
};

} // namespace wrendle::client::store
