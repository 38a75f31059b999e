// StreamReducer: applies the events of one answer (ChatStreamChunk objects) to the assistant
// message being built, strictly in arrival order.
//
//   StreamReducer reducer(message);                  // the message to extend or a new one
//   Result<Applied> r = reducer.applyEvent(data);    // one event's data from the SSE decoder
//   if (!r.ok()) ... the turn fails with r.error().message ...
//   if (r->publish) ... show reducer.message() ...
//
// | event                        | effect                                                      |
// |------------------------------|-------------------------------------------------------------|
// | start                        | `messageId` becomes the id; `messageMetadata` merged        |
// | start-step                   | appends a step-start part                                   |
// | finish-step                  | every open text and reasoning part becomes done; ids closed |
// | text-start / -delta / -end   | opens a text part (streaming) / appends / done, id closed   |
// | reasoning-start / -delta / -end | the same for a reasoning part                            |
// | tool-input-start             | adds a tool part, input-streaming                           |
// | tool-input-delta             | appends to the argument text, `input` = its partial reading |
// | tool-input-available         | input-available with the final `input` (adds the part)      |
// | tool-input-error             | output-error; the arguments go to `rawInput` (adds the part)|
// | tool-approval-request        | approval-requested, `approval` = {id, signature}            |
// | tool-output-available        | output-available with `output`                              |
// | tool-output-error            | output-error with `errorText`                               |
// | tool-output-denied           | output-denied                                               |
// | source-url, source-document, file | appends the part                                       |
// | data-<name>                  | transient: only reported; else replaces the part of the     |
// |                              | same type and id, or is appended                            |
// | message-metadata             | merges metadata                                             |
// | finish                       | records `finishReason`; merges metadata                     |
// | abort                        | nothing                                                     |
// | error                        | the turn fails with `errorText`                             |
//
// Every event publishes the message except start-step, finish-step, abort, error, transient
// data, a start with neither id nor metadata, and finish or message-metadata without metadata;
// what they change shows with the next publication.
//
// Failures (the turn fails with the message; what was applied before stays): text that is not
// JSON, an unknown `type`, a member missing or of the wrong type, a delta or end for a text or
// reasoning id that is not open, a tool event for a toolCallId without a tool part. The
// messages name the event, the id and the start event that must come first.
#pragma once

#include "base/result.hpp"
#include "client/chat/message.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client::chat {

class StreamReducer {
public:
  struct Applied {
    bool publish = false;
    std::optional<nlohmann::json> data; // a data event, for onData (transient ones too)
  };

  explicit StreamReducer(ChatMessage message) : message_(std::move(message)) {}

  // One event's data as the decoder gave it (`[DONE]` is the caller's to skip).
  Result<Applied> applyEvent(std::string_view data);
  // One event already read as JSON.
  Result<Applied> apply(const nlohmann::json& chunk);

  const ChatMessage& message() const { return message_; }
  ChatMessage& message() { return message_; }
  const std::optional<std::string>& finishReason() const { return finishReason_; }

private:
  Result<Applied> textEvent(const nlohmann::json& chunk, const std::string& type);
  Result<Applied> toolEvent(const nlohmann::json& chunk, const std::string& type);
  Result<Applied> dataEvent(const nlohmann::json& chunk, const std::string& type);
  nlohmann::json* toolPart(const std::string& toolCallId);
  nlohmann::json& addToolPart(const nlohmann::json& chunk, const std::string& toolCallId);
  void mergeChunkMetadata(const nlohmann::json& chunk, Applied& applied);

  ChatMessage message_;
  std::map<std::string, std::size_t, std::less<>> openText_;      // id → part index
  std::map<std::string, std::size_t, std::less<>> openReasoning_; // id → part index
  std::map<std::string, std::string, std::less<>> toolInputText_; // toolCallId → arguments
  std::optional<std::string> finishReason_;
};

} // namespace wrendle::client::chat
