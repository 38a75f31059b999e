// One chat turn as the client sends it (the body of POST /api/v1/wrendle/basic-chat), checked
// before anything streams: a malformed body is refused with a 400 naming the member.
//
// | member           | accepted                                                         |
// |------------------|------------------------------------------------------------------|
// | messages         | a non-empty list of chat messages {id, role user/assistant, parts} |
// | projectId, documentId, threadId | an id or null                                     |
// | newThread, useWrendleRouter, retryVariation | booleans (absent: false)              |
// | selectedText     | text or null                                                     |
// | config           | null, or {provider (catalogue code), model, apiKey, reasoningEffort} |
// | language         | auto, en, it, fr, es, de, pt (absent: auto)                      |
// Other members (researchConfig, confirmedContext, scan) are accepted and not read yet.
#pragma once

#include "base/result.hpp"
#include "service/chat/model.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::service::chat {

// The most messages one turn may carry, and the longest text of one message.
constexpr size_t kMaxTurnMessages = 2000;

struct ChatTurn {
  nlohmann::json messages; // the list, as received
  std::optional<std::string> projectId;
  std::optional<std::string> documentId;
  std::optional<std::string> threadId;
  std::optional<std::string> selectedText;
  bool newThread = false;
  std::optional<ProviderConfig> config; // null: the built-in assistant answers
  std::string language = "auto";
  bool useWrendleRouter = false;
  bool retryVariation = false;

  static Result<ChatTurn> parse(std::string_view body);
  // True when the turn continues the last (assistant) message after approvals.
  bool continues() const { return messages.back().value("role", "") == "assistant"; }
};

// The plain text of a message's text parts, joined by blank lines.
std::string messageText(const nlohmann::json& message);

// JSON text that never throws on bad UTF-8 (bad bytes become U+FFFD).
std::string dumpJson(const nlohmann::json& value);

} // namespace wrendle::service::chat
