// The chat loop: runs one turn over a Model, turning each step's events into the stream's chunks,
// running the project tools the model called, and asking for the next step until the model
// stops, a tool waits for the author's approval, or the client goes away.
//
// Chunks of one turn, in order (every one also applied to the assistant message kept here):
//
// | when                          | chunks                                                     |
// |-------------------------------|------------------------------------------------------------|
// | first                         | start {messageId, messageMetadata {provider, model,        |
// |                               | usage.modelRole}}                                          |
// | continuation after approvals  | per answered approval: data-status, tool-output-available  |
// |                               | / tool-output-error (approved) or tool-output-denied       |
// | each model step               | start-step                                                 |
// |   text, reasoning             | text-start, text-delta…, text-end (reasoning-* alike)      |
// |   each tool call              | tool-input-start, tool-input-delta…, tool-input-available  |
// |                               | (or tool-input-error)                                      |
// |   after the step, per call    | tool-approval-request (a long read_document), or           |
// |                               | data-status (transient) then tool-output-available /       |
// |                               | tool-output-error                                          |
// |   end of step                 | finish-step                                                |
// | a failed step                 | error {errorText}                                          |
// | last                          | message-metadata {usage, usedContext}, finish              |
// |                               | {finishReason}                                             |
//
// A turn that waits for approvals ends with finishReason `tool-calls`; the client's continuation
// carries the answers in the last message's tool parts (state `approval-responded`).
#pragma once

#include "service/chat/model.hpp"
#include "service/chat/tools.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace wrendle::service::chat {

// Where a turn's chunks go: the endpoint writes them as server-sent events.
class ChunkSink {
public:
  virtual ~ChunkSink() = default;
  virtual void send(const nlohmann::json& chunk) = 0;
  // True once the client has gone away.
  virtual bool cancelled() const = 0;
};

// Who answers, for the metadata.
struct Answerer {
  std::string provider; // "wrendle" for the built-in assistant
  std::string model;
  bool builtIn = false;
};

struct TurnOutcome {
  nlohmann::json message; // the assistant message as built (a continuation: extended)
  ModelUsage usage;
  std::string finishReason; // empty when the turn failed or was cancelled
  bool failed = false;
  bool cancelled = false;
};

// The most model steps of one turn.
constexpr int kMaxSteps = 8;

// Runs one turn. `messages` is the turn's list (the last is the author's message, or the
// assistant message a continuation extends); `tools` is null without a project; `system` is the
// context the model reads first.
TurnOutcome runTurn(Model& model, const ModelRequest& base, ProjectTools* tools,
                    const nlohmann::json& messages, const Answerer& answerer, ChunkSink& sink);

// The conversation in the model's neutral form: user and assistant texts, and each finished tool
// call followed by its result. Calls without a result are left out.
std::vector<ModelMessage> toModelMessages(const nlohmann::json& messages);

// 16 characters from the digits and the letters A-Z, a-z.
std::string randomMessageId();

// The estimated cost tier of a turn from its total tokens.
std::string costTier(int64_t totalTokens);

} // namespace wrendle::service::chat
