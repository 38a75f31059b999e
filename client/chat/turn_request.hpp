// The body of one chat turn (POST /api/v1/wrendle/basic-chat), composed in this order:
//   1. `messages`: the conversation as the chat instance holds it
//   2. the standing fields, refreshed from what is on screen: `projectId`, `documentId`,
//      `threadId`, `newThread`, `selectedText` (null), `config`, `researchConfig` (left out in
//      the welcome chat), `language`, `useWrendleRouter`
//   3. the fields given with this turn, which win (a member already there keeps its place)
// Nothing else is added. `retryVariation` travels only when true.
#pragma once

#include "base/result.hpp"
#include "client/chat/message.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::chat {

struct StandingFields {
  std::optional<std::string> projectId;
  std::optional<std::string> documentId;
  std::optional<std::string> threadId;
  bool newThread = false;
  nlohmann::json config = nullptr;                        // a ProviderConfig or null
  std::optional<nlohmann::json> researchConfig = nullptr; // nullopt: left out (welcome chat)
  std::string language = "auto";
  bool useWrendleRouter = false;
  bool operator==(const StandingFields&) const = default;
};

// A turn's own fields as the page gives them: an object (or null for none) whose members are
// members of the turn body other than `messages`. Anything else is refused (Invalid).
Result<nlohmann::json> turnFieldsFromJson(const nlohmann::json& fields);

// The body as JSON text, members in the order above.
std::string composeTurnBody(const std::vector<ChatMessage>& messages,
                            const StandingFields& standing, const nlohmann::json& turnFields);

} // namespace wrendle::client::chat
