#include "client/chat/turn_request.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::client::chat {

using nlohmann::json;

namespace {
constexpr std::array<std::string_view, 12> kTurnMembers = {
    "projectId",        "documentId",       "threadId",       "newThread",
    "selectedText",     "config",           "researchConfig", "language",
    "useWrendleRouter", "confirmedContext", "scan",           "retryVariation"};

json orNull(const std::optional<std::string>& value) {
  return value ? json(*value) : json();
}
} // namespace

Result<json> turnFieldsFromJson(const json& fields) {
  if (fields.is_null()) {
    return json::object();
  }
  if (!fields.is_object()) {
    return Error::invalid("`fields` must be an object");
  }
  for (const auto& [key, value] : fields.items()) {
    if (std::find(kTurnMembers.begin(), kTurnMembers.end(), key) == kTurnMembers.end()) {
      return Error::invalid("`fields` has the member `" + key + "`, which a turn does not carry");
    }
  }
  return fields;
}

std::string composeTurnBody(const std::vector<ChatMessage>& messages,
                            const StandingFields& standing, const json& turnFields) {
  json list = json::array();
  for (const ChatMessage& message : messages) {
    list.push_back(toJson(message));
  }
  std::vector<std::pair<std::string, json>> members = {
      {"messages", std::move(list)},
      {"projectId", orNull(standing.projectId)},
      {"documentId", orNull(standing.documentId)},
      {"threadId", orNull(standing.threadId)},
      {"newThread", standing.newThread},
      {"selectedText", nullptr},
      {"config", standing.config},
  };
  if (standing.researchConfig) {
    members.emplace_back("researchConfig", *standing.researchConfig);
  }
  members.emplace_back("language", standing.language);
  members.emplace_back("useWrendleRouter", standing.useWrendleRouter);
  if (turnFields.is_object()) {
    for (const auto& item : turnFields.items()) {
      // Named, not bound: clang 14 cannot capture a structured binding.
      const std::string& key = item.key();
      const json& value = item.value();
      auto at = std::find_if(members.begin(), members.end(),
                             [&key](const auto& member) { return member.first == key; });
      if (key == "retryVariation" && value != true) {
        if (at != members.end()) {
          members.erase(at);
        }
      } else if (at != members.end()) {
        at->second = value;
      } else {
        members.emplace_back(key, value);
      }
    }
  }
  std::string body = "{";
  for (const auto& [key, value] : members) {
    if (body.size() > 1) {
      body.push_back(',');
    }
    body += json(key).dump();
    body.push_back(':');
    body += value.dump();
  }
  body.push_back('}');
  return body;
}

} // namespace wrendle::client::chat
