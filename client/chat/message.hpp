// The messages of a conversation as the chat instance holds them and sends them back.
//
// A message is {`id`, `role` ("user" or "assistant"), `parts`, `metadata` (assistant only)}.
// Parts stay JSON objects as the stream built them (by `type`: text, reasoning,
// step-start, tool-<name>, dynamic-tool, source-url, source-document, file, data-<name>), since
// the service reads them back as it wrote them and the page draws them by type.
#pragma once

#include "base/result.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::client::chat {

struct ChatMessage {
  std::string id;
  std::string role; // "user" or "assistant"
  std::vector<nlohmann::json> parts;
  std::optional<nlohmann::json> metadata; // an object
  bool operator==(const ChatMessage&) const = default;
};

// {id, role, parts[, metadata]}: metadata only when present.
nlohmann::json toJson(const ChatMessage& message);
// A message the page or a stored thread hands in: `id` and `role` required, `parts` a list of
// objects each with a string `type`, `metadata` an object or absent/null.
Result<ChatMessage> messageFromJson(const nlohmann::json& json);

// A message id: 16 characters drawn at random from 0-9, A-Z and a-z.
using IdSource = std::function<std::string()>;
std::string randomMessageId();

// A user message as the composer makes it: one text part with the typed text, no metadata.
ChatMessage userMessage(std::string id, std::string text);

// Metadata merged deeply: objects member by member, any other value (lists included) replaces
// the earlier one.
void mergeMetadata(nlohmann::json& into, const nlohmann::json& from);

// Whether a part is a tool call: `tool-<name>` or `dynamic-tool`.
bool isToolPart(const nlohmann::json& part);

// The continuation rule: `messages` ends with an assistant message whose tool parts after its
// last step-start include one that is approval-responded, and are every one output-available,
// output-error or approval-responded.
bool continuationHolds(const std::vector<ChatMessage>& messages);

// Answers an approval in `message`: the tool part whose approval id is `approvalId` and whose
// state is approval-requested becomes approval-responded with {id, approved}. Answers whether
// a part changed.
bool answerApproval(ChatMessage& message, std::string_view approvalId, bool approved);

} // namespace wrendle::client::chat
