#include "client/chat/message.hpp"

#include <array>
#include <random>

namespace wrendle::client::chat {

using nlohmann::json;

json toJson(const ChatMessage& message) {
  json out = {{"id", message.id}, {"role", message.role}, {"parts", message.parts}};
  if (message.metadata) {
    out["metadata"] = *message.metadata;
  }
  return out;
}

Result<ChatMessage> messageFromJson(const json& in) {
  if (!in.is_object()) {
    return Error::invalid("a message must be an object");
  }
  const auto id = in.find("id");
  const auto role = in.find("role");
  if (id == in.end() || !id->is_string() || id->get<std::string>().empty()) {
    return Error::invalid("a message needs an `id` (a string)");
  }
  if (role == in.end() || !role->is_string() ||
      (role->get<std::string>() != "user" && role->get<std::string>() != "assistant")) {
    return Error::invalid("a message needs a `role` (\"user\" or \"assistant\")");
  }
  ChatMessage out{id->get<std::string>(), role->get<std::string>(), {}, std::nullopt};
  const auto parts = in.find("parts");
  if (parts != in.end() && !parts->is_null()) {
    if (!parts->is_array()) {
      return Error::invalid("a message's `parts` must be a list");
    }
    for (const json& part : *parts) {
      if (!part.is_object() || !part.contains("type") || !part["type"].is_string()) {
        return Error::invalid("every part of a message needs a `type` (a string)");
      }
      out.parts.push_back(part);
    }
  }
  const auto metadata = in.find("metadata");
  if (metadata != in.end() && !metadata->is_null()) {
    if (!metadata->is_object()) {
      return Error::invalid("a message's `metadata` must be an object");
    }
    out.metadata = *metadata;
  }
  return out;
}

std::string randomMessageId() {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string id(16, '0');
  for (char& c : id) {
    c = kAlphabet[pick(generator)];
  }
  return id;
}

ChatMessage userMessage(std::string id, std::string text) {
  json part = {{"type", "text"}, {"text", std::move(text)}};
  return ChatMessage{std::move(id), "user", {std::move(part)}, std::nullopt};
}

void mergeMetadata(json& into, const json& from) {
  if (!into.is_object() || !from.is_object()) {
    into = from;
    return;
  }
  for (const auto& [key, value] : from.items()) {
    auto at = into.find(key);
    if (at != into.end() && at->is_object() && value.is_object()) {
      mergeMetadata(*at, value);
    } else {
      into[key] = value;
    }
  }
}

bool isToolPart(const json& part) {
  const std::string& type = part["type"].get_ref<const std::string&>();
  return type.starts_with("tool-") || type == "dynamic-tool";
}

namespace {
std::string stateOf(const json& part) {
  const auto state = part.find("state");
  return state != part.end() && state->is_string() ? state->get<std::string>() : std::string();
}
} // namespace

bool continuationHolds(const std::vector<ChatMessage>& messages) {
  if (messages.empty() || messages.back().role != "assistant") {
    return false;
  }
  const auto& parts = messages.back().parts;
  std::size_t from = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i]["type"] == "step-start") {
      from = i + 1;
    }
  }
  bool responded = false;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!isToolPart(parts[i])) {
      continue;
    }
    const std::string state = stateOf(parts[i]);
    if (state == "approval-responded") {
      responded = true;
    } else if (state != "output-available" && state != "output-error") {
      return false;
    }
  }
  return responded;
}

bool answerApproval(ChatMessage& message, std::string_view approvalId, bool approved) {
  for (json& part : message.parts) {
    if (!isToolPart(part) || stateOf(part) != "approval-requested") {
      continue;
    }
    const auto approval = part.find("approval");
    if (approval == part.end() || !approval->is_object() || !approval->contains("id") ||
        (*approval)["id"] != approvalId) {
      continue;
    }
    part["state"] = "approval-responded";
    part["approval"] = {{"id", std::string(approvalId)}, {"approved", approved}};
    return true;
  }
  return false;
}

} // namespace wrendle::client::chat
