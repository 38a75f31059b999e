#include "client/ui/wire.hpp"

namespace wrendle::client::ui {

using nlohmann::json;

json patchMessage(std::uint64_t gen, std::uint64_t seq, std::string_view store, json ops,
                  bool ack) {
  json m = {
      {"kind", "patch"}, {"gen", gen}, {"seq", seq}, {"store", store}, {"ops", std::move(ops)}};
  if (ack) {
    m["ack"] = true;
  }
  return m;
}

json eventMessage(std::uint64_t gen, std::uint64_t seq, std::string_view event, json detail) {
  return {{"kind", "event"},
          {"gen", gen},
          {"seq", seq},
          {"event", event},
          {"detail", std::move(detail)}};
}

json setOp(std::string_view key, json value) {
  return {{"op", "set"}, {"key", key}, {"value", std::move(value)}};
}

json deleteOp(std::string_view key) {
  return {{"op", "delete"}, {"key", key}};
}

json replaceOp(json value) {
  return {{"op", "replace"}, {"value", std::move(value)}};
}

namespace {

Result<std::uint64_t> readCounter(const json& args, const char* field) {
  if (!args.is_object()) {
    return Error::invalid("arguments must be an object");
  }
  auto it = args.find(field);
  // Parsed text holds 3 as unsigned, a value built in C++ as signed; a negative or fractional
  // number, a string or null is refused.
  const bool counter = it != args.end() && it->is_number_integer() &&
                       (it->is_number_unsigned() || it->get<std::int64_t>() >= 0);
  if (!counter) {
    return Error::invalid(std::string(field) + ": expected a non-negative integer");
  }
  return it->get<std::uint64_t>();
}

} // namespace

Result<std::uint64_t> readGeneration(const json& args) {
  return readCounter(args, "gen");
}

Result<std::uint64_t> readSeq(const json& args) {
  return readCounter(args, "seq");
}

} // namespace wrendle::client::ui
