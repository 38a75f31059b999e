// Anthropic's messages stream.
//
// POST {base}/v1/messages with `x-api-key` and `anthropic-version: 2023-06-01`, body {model,
// max_tokens, system, messages, tools, stream: true}. Messages alternate user and assistant;
// an assistant's tool calls are `tool_use` blocks and their results `tool_result` blocks of the
// next user message. The answer is `event:`/`data:` pairs:
//   message_start        {"message": {"usage": {"input_tokens": 25, "output_tokens": 1}}}
//   content_block_start  {"index": 0, "content_block": {"type": "text"|"tool_use"|"thinking", ...}}
//   content_block_delta  {"index": 0, "delta": {"type": "text_delta"|"input_json_delta"|
//                                                       "thinking_delta"|"signature_delta", ...}}
//   content_block_stop   {"index": 0}
//   message_delta        {"delta": {"stop_reason": "end_turn"}, "usage": {"output_tokens": 15}}
//   message_stop, ping, error {"error": {"type": "overloaded_error", "message": "..."}}
#include "base/json.hpp"
#include "service/chat/providers/wire.hpp"

#include <map>

namespace wrendle::service::chat::providers {

namespace {

// Every current Claude model allows at least this many output tokens; a longer answer ends with
// finish reason `length`.
constexpr int kMaxOutputTokens = 8192;

const std::string& str(const json& obj, const char* key) {
  static const std::string empty;
  if (!obj.is_object())
    return empty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get_ref<const std::string&>() : empty;
}

std::int64_t count(const json& obj, const char* key) {
  if (!obj.is_object())
    return 0;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

class AnthropicStream final : public WireStream {
public:
  explicit AnthropicStream(CallSite site) : site_(std::move(site)) {}

  Result<void> onEvent(const SseEvent& event, ModelEvents& events) override {
    Result<json> parsed = parseJson(event.data);
    if (!parsed || !parsed->is_object())
      return fail(Error::invalid("an event's data is not a JSON object"));
    const json& data = *parsed;
    std::string type = str(data, "type");
    if (type.empty())
      type = event.event;
    if (type == "error")
      return fail(errorFromStreamObject(site_, data));
    if (type == "message_start") {
      const json usage = data.contains("message") ? data["message"].value("usage", json()) : json();
      input_ = count(usage, "input_tokens") + count(usage, "cache_creation_input_tokens") +
               count(usage, "cache_read_input_tokens");
      output_ = count(usage, "output_tokens");
      events.usage({input_, output_});
    } else if (type == "content_block_start") {
      return blockStart(data, events);
    } else if (type == "content_block_delta") {
      return blockDelta(data, events);
    } else if (type == "content_block_stop") {
      auto it = blocks_.find(count(data, "index"));
      if (it != blocks_.end() && it->second.type == "tool_use")
        calls_.end(it->second.toolId, events);
    } else if (type == "message_delta") {
      const json delta = data.value("delta", json::object());
      const std::string& stop = str(delta, "stop_reason");
      if (!stop.empty()) {
        finish_ = stop == "end_turn" || stop == "stop_sequence" ? FinishReason::Stop
                  : stop == "max_tokens"                        ? FinishReason::Length
                  : stop == "tool_use"                          ? FinishReason::ToolCalls
                  : stop == "refusal"                           ? FinishReason::ContentFilter
                                                                : FinishReason::Other;
      }
      const json usage = data.value("usage", json());
      if (usage.is_object()) {
        if (count(usage, "input_tokens") > 0)
          input_ = count(usage, "input_tokens") + count(usage, "cache_creation_input_tokens") +
                   count(usage, "cache_read_input_tokens");
        output_ = count(usage, "output_tokens"); // cumulative
        events.usage({input_, output_});
      }
    } else if (type == "message_stop") {
      stopped_ = true;
    }
    return okResult(); // ping, and event types added later
  }

  Result<FinishReason> end(ModelEvents& events) override {
    calls_.endAll(events);
    if (!stopped_)
      return fail(disconnected(site_, "the stream ended before message_stop"));
    return finish_.value_or(FinishReason::Other);
  }

private:
  struct Block {
    std::string type;
    std::string toolId;
  };

  Result<void> blockStart(const json& data, ModelEvents& events) {
    const json block = data.value("content_block", json::object());
    Block& b = blocks_[count(data, "index")];
    b.type = str(block, "type");
    if (b.type == "text" && !str(block, "text").empty()) {
      events.text(str(block, "text"));
    } else if (b.type == "thinking" && !str(block, "thinking").empty()) {
      events.reasoning(str(block, "thinking"));
    } else if (b.type == "tool_use") {
      b.toolId = str(block, "id");
      if (b.toolId.empty() || str(block, "name").empty())
        return fail(Error::invalid("a tool_use block without id or name"));
      calls_.start(b.toolId, str(block, "name"), events);
    }
    return okResult();
  }

  Result<void> blockDelta(const json& data, ModelEvents& events) {
    auto it = blocks_.find(count(data, "index"));
    if (it == blocks_.end())
      return fail(Error::invalid("a content_block_delta for a block that never started"));
    const json delta = data.value("delta", json::object());
    const std::string& type = str(delta, "type");
    if (type == "text_delta" && !str(delta, "text").empty())
      events.text(str(delta, "text"));
    else if (type == "thinking_delta" && !str(delta, "thinking").empty())
      events.reasoning(str(delta, "thinking"));
    else if (type == "input_json_delta" && it->second.type == "tool_use" &&
             !str(delta, "partial_json").empty())
      calls_.delta(it->second.toolId, str(delta, "partial_json"), events);
    return okResult();
  }

  CallSite site_;
  std::map<std::int64_t, Block> blocks_;
  ToolCallTracker calls_;
  std::int64_t input_ = 0;
  std::int64_t output_ = 0;
  std::optional<FinishReason> finish_;
  bool stopped_ = false;
};

// Appends `block` to the last message when it has the same role, else starts a message.
void append(json& messages, const std::string& role, json block) {
  if (!messages.empty() && messages.back()["role"] == role) {
    messages.back()["content"].push_back(std::move(block));
    return;
  }
  messages.push_back({{"role", role}, {"content", json::array({std::move(block)})}});
}

class AnthropicMessagesFamily final : public WireFamily {
public:
  Result<HttpPost> buildRequest(const ModelRequest& request, const StepTarget& target) override {
    json body;
    body["model"] = target.model;
    body["max_tokens"] = kMaxOutputTokens;
    std::string system;
    json messages = json::array();
    for (const ModelMessage& m : request.messages) {
      if (m.role == "system") {
        system += (system.empty() ? "" : "\n\n") + m.text;
      } else if (m.role == "tool") {
        append(messages, "user",
               {{"type", "tool_result"}, {"tool_use_id", m.toolCallId}, {"content", m.text}});
      } else {
        // Empty text blocks are refused: an assistant turn that only called tools has none.
        if (!m.text.empty())
          append(messages, m.role, {{"type", "text"}, {"text", m.text}});
        for (const ModelToolCall& c : m.toolCalls) {
          append(messages, "assistant",
                 {{"type", "tool_use"},
                  {"id", c.id},
                  {"name", c.name},
                  {"input", argumentsObject(c.argumentsJson)}});
        }
      }
    }
    if (!system.empty())
      body["system"] = system;
    body["messages"] = std::move(messages);
    if (!request.tools.empty()) {
      json tools = json::array();
      for (const ModelTool& t : request.tools)
        tools.push_back(
            {{"name", t.name}, {"description", t.description}, {"input_schema", t.parameters}});
      body["tools"] = std::move(tools);
    }
    body["stream"] = true;
    HttpPost post;
    post.url = target.baseUrl + "/v1/messages";
    post.headers = {{"x-api-key", target.apiKey},
                    {"anthropic-version", "2023-06-01"},
                    {"content-type", "application/json"},
                    {"accept", "text/event-stream"}};
    post.body = dumpJson(body);
    return post;
  }

  std::unique_ptr<WireStream> newStream(const CallSite& site) override {
    return std::make_unique<AnthropicStream>(site);
  }
};

} // namespace

std::unique_ptr<WireFamily> makeAnthropicMessagesFamily() {
  return std::make_unique<AnthropicMessagesFamily>();
}

} // namespace wrendle::service::chat::providers
