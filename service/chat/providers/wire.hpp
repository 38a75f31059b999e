// The three wire families behind StreamingModel (providers.cpp). Internal to the adapters.
//
// A family builds one step's HTTP request and reads the step's server-sent events into
// ModelEvents. Family objects live as long as their Model, so a family may carry what the
// provider needs back on the next step of the same turn (Gemini's thought signatures).
#pragma once

#include "base/result.hpp"
#include "service/chat/model.hpp"
#include "service/chat/providers/chat_errors.hpp"
#include "service/chat/providers/http_stream.hpp"
#include "service/chat/providers/sse.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::service::chat::providers {

// Reads one step's events. Failures are chat errors (chat_errors.hpp) or plain reasons, which
// the model reports as a bad answer.
class WireStream {
public:
  virtual ~WireStream() = default;
  virtual Result<void> onEvent(const SseEvent& event, ModelEvents& events) = 0;
  // The stream ended cleanly: the finish reason, or a failure when the provider never said
  // the answer was complete.
  virtual Result<FinishReason> end(ModelEvents& events) = 0;
};

struct StepTarget {
  std::string provider; // code
  std::string baseUrl;  // no trailing slash
  std::string model;
  std::string apiKey;
  std::optional<std::string> reasoningEffort; // never "default"
};

class WireFamily {
public:
  virtual ~WireFamily() = default;
  virtual Result<HttpPost> buildRequest(const ModelRequest& request, const StepTarget& target) = 0;
  virtual std::unique_ptr<WireStream> newStream(const CallSite& site) = 0;
};

std::unique_ptr<WireFamily> makeOpenAiChatFamily();
std::unique_ptr<WireFamily> makeAnthropicMessagesFamily();
std::unique_ptr<WireFamily> makeGeminiGenerateFamily();

// Open tool calls of one step. A call whose arguments never arrived gets "{}" so that the
// complete arguments are always a JSON object.
class ToolCallTracker {
public:
  void start(const std::string& id, std::string_view name, ModelEvents& events);
  void delta(const std::string& id, std::string_view piece, ModelEvents& events);
  void end(const std::string& id, ModelEvents& events);
  void endAll(ModelEvents& events);
  bool any() const { return started_ > 0; }

private:
  std::map<std::string, bool> open_; // id → some argument bytes arrived
  int started_ = 0;
};

// A tool call's arguments as a JSON object ({} when they are not one).
nlohmann::json argumentsObject(const std::string& argumentsJson);

} // namespace wrendle::service::chat::providers
