// Model: one step of a language model behind the chat endpoint, in a neutral form that the
// provider adapters (chat/providers/) translate to and from each provider's streaming wire
// format. The chat loop (chat/) turns a step's events into the endpoint's stream chunks, runs
// the tools the model called against the store, and asks for the next step.
//
//   ModelRequest request{.messages = history, .tools = projectTools, .model = "gpt-4.1-mini"};
//   Result<FinishReason> done = model.step(request, events);   // blocks; events arrive in order
//
// Events of one step, in the order the provider sends them:
//
// | event           | meaning                                                              |
// |-----------------|----------------------------------------------------------------------|
// | text            | a piece of the answer's text                                          |
// | reasoning       | a piece of the model's reasoning (kept, not shown)                    |
// | toolCallStart   | a tool call begins: its id and tool name                              |
// | toolCallDelta   | a piece of that call's JSON arguments (split anywhere)                 |
// | toolCallEnd     | the call's arguments are complete                                     |
// | usage           | token counts (may come more than once; the last one counts)           |
//
// A step ends with its finish reason, or fails with an Error whose message is either a
// `wrendle-chat-error:` text ({code, provider, model, limit, requested, fallback, detail}: a
// rate limit is code `tokens_per_minute`, an over-long request `context_window`) or a plain
// sentence. A step stops early, answering Cancelled, once `events.cancelled()` is true (the
// client went away): the upstream request is closed at once. Keys are used for the request
// only: never logged, never stored, never part of an error message.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::service::chat {

struct ModelToolCall {
  std::string id;
  std::string name;
  std::string argumentsJson; // the complete JSON text of the arguments
};

struct ModelMessage {
  std::string role; // "system", "user", "assistant", "tool"
  std::string text;
  std::vector<ModelToolCall> toolCalls; // an assistant message's calls
  std::string toolCallId;               // a tool message: the call it answers
  std::string toolName;                 // a tool message: the tool's name
};

struct ModelTool {
  std::string name;
  std::string description;
  nlohmann::json parameters; // JSON Schema of the arguments
};

struct ModelRequest {
  std::vector<ModelMessage> messages;
  std::vector<ModelTool> tools;
  std::string model;
  std::optional<std::string> reasoningEffort; // "low", "medium", "high" where the model has it
};

struct ModelUsage {
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
};

enum class FinishReason { Stop, Length, ToolCalls, ContentFilter, Error, Other };

// The wire name of a finish reason ("stop", "length", "tool-calls", "content-filter", "error",
// "other").
std::string_view finishReasonName(FinishReason reason);

class ModelEvents {
public:
  virtual ~ModelEvents() = default;
  virtual void text(std::string_view delta) = 0;
  virtual void reasoning(std::string_view delta) = 0;
  virtual void toolCallStart(std::string_view id, std::string_view name) = 0;
  virtual void toolCallDelta(std::string_view id, std::string_view argumentsDelta) = 0;
  virtual void toolCallEnd(std::string_view id) = 0;
  virtual void usage(const ModelUsage& usage) = 0;
  // True once the answer is no longer wanted.
  virtual bool cancelled() const = 0;
};

class Model {
public:
  virtual ~Model() = default;
  virtual Result<FinishReason> step(const ModelRequest& request, ModelEvents& events) = 0;
};

// The author's provider for one request (the turn's `config`). Where each provider is reached is
// the service's configuration (providers::ProviderEndpoints; tests point it at local fake
// providers), never part of a request.
struct ProviderConfig {
  std::string provider; // openai, anthropic, gemini, deepseek, groq, xai, moonshot
  std::string model;
  std::string apiKey;
  std::optional<std::string> reasoningEffort;
};

} // namespace wrendle::service::chat
