// The OpenAI-compatible chat completions stream (OpenAI, DeepSeek, Groq, xAI, Moonshot).
//
// POST {base}/chat/completions, `Authorization: Bearer <key>`, body {model, messages, tools,
// stream: true, stream_options: {include_usage: true}, reasoning_effort?}. The answer is a
// stream of `data: <chunk>` events ending with `data: [DONE]`:
//   {"choices":[{"index":0,"delta":{"content":"Hel"},"finish_reason":null}]}
//   {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function",
//       "function":{"name":"search_project","arguments":""}}]}}]}
//   {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"q"}}]}}]}
//   {"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]}
//   {"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":7,"total_tokens":19}}
// Reasoning text, where a provider streams it, is `delta.reasoning_content` (DeepSeek, xAI,
// Moonshot) or `delta.reasoning` (Groq). Groq reports usage in `x_groq.usage`. An error inside
// the stream is a chunk {"error": {...}}.
#include "base/json.hpp"
#include "service/chat/providers/wire.hpp"

#include <map>
#include <regex>

namespace wrendle::service::chat::providers {

namespace {

bool hasReasoningEffort(const StepTarget& t) {
  static const std::regex oSeries("^o[0-9]");
  return t.provider == "openai" && t.reasoningEffort &&
         (t.model.starts_with("gpt-5") || std::regex_search(t.model, oSeries));
}

json messageJson(const ModelMessage& m, const StepTarget& t) {
  json out;
  if (m.role == "tool") {
    out = {{"role", "tool"}, {"tool_call_id", m.toolCallId}, {"content", m.text}};
    if (t.provider == "moonshot") // Moonshot's tool messages name the tool too
      out["name"] = m.toolName;
    return out;
  }
  out["role"] = m.role;
  out["content"] = m.text.empty() && !m.toolCalls.empty() ? json(nullptr) : json(m.text);
  if (!m.toolCalls.empty()) {
    json calls = json::array();
    for (const ModelToolCall& c : m.toolCalls) {
      calls.push_back(
          {{"id", c.id},
           {"type", "function"},
           {"function",
            {{"name", c.name}, {"arguments", dumpJson(argumentsObject(c.argumentsJson))}}}});
    }
    out["tool_calls"] = std::move(calls);
  }
  return out;
}

class OpenAiStream final : public WireStream {
public:
  explicit OpenAiStream(CallSite site) : site_(std::move(site)) {}

  Result<void> onEvent(const SseEvent& event, ModelEvents& events) override {
    if (done_)
      return okResult();
    if (event.data == "[DONE]") {
      done_ = true;
      return okResult();
    }
    Result<json> parsed = parseJson(event.data);
    if (!parsed)
      return fail(Error::invalid("a chunk is not JSON"));
    const json& chunk = *parsed;
    if (!chunk.is_object())
      return fail(Error::invalid("a chunk is not an object"));
    if (chunk.contains("error") && !chunk["error"].is_null())
      return fail(errorFromStreamObject(site_, chunk));
    if (auto it = chunk.find("choices"); it != chunk.end() && it->is_array()) {
      for (const json& choice : *it) {
        if (choice.is_object() && choice.value("index", 0) == 0)
          readChoice(choice, events);
      }
    }
    readUsage(chunk.contains("usage") ? chunk["usage"] : json(), events);
    if (chunk.contains("x_groq") && chunk["x_groq"].is_object())
      readUsage(chunk["x_groq"].value("usage", json()), events);
    return okResult();
  }

  Result<FinishReason> end(ModelEvents& events) override {
    calls_.endAll(events);
    if (!finish_ && !done_)
      return fail(disconnected(site_, "the stream ended without a finish reason"));
    FinishReason reason = finish_.value_or(FinishReason::Other);
    return reason == FinishReason::Stop && calls_.any() ? FinishReason::ToolCalls : reason;
  }

private:
  struct Call {
    std::string id;
    std::string name;
    std::string pendingArguments; // arguments that came before the name
    bool started = false;
  };

  void readChoice(const json& choice, ModelEvents& events) {
    const json delta = choice.value("delta", json::object());
    if (delta.is_object()) {
      for (const char* key : {"reasoning_content", "reasoning"}) {
        if (auto r = delta.find(key);
            r != delta.end() && r->is_string() && !r->get_ref<const std::string&>().empty())
          events.reasoning(r->get_ref<const std::string&>());
      }
      if (auto c = delta.find("content");
          c != delta.end() && c->is_string() && !c->get_ref<const std::string&>().empty())
        events.text(c->get_ref<const std::string&>());
      if (auto tc = delta.find("tool_calls"); tc != delta.end() && tc->is_array()) {
        int position = 0;
        for (const json& call : *tc)
          readToolCall(call, position++, events);
      }
    }
    if (auto f = choice.find("finish_reason"); f != choice.end() && f->is_string()) {
      const std::string& r = f->get_ref<const std::string&>();
      finish_ = r == "stop"                                 ? FinishReason::Stop
                : r == "length"                             ? FinishReason::Length
                : r == "tool_calls" || r == "function_call" ? FinishReason::ToolCalls
                : r == "content_filter"                     ? FinishReason::ContentFilter
                                                            : FinishReason::Other;
      calls_.endAll(events);
    }
  }

  void readToolCall(const json& call, int position, ModelEvents& events) {
    if (!call.is_object())
      return;
    int index = call.contains("index") && call["index"].is_number_integer()
                    ? call["index"].get<int>()
                    : position;
    Call& c = open_[index];
    if (c.id.empty())
      c.id = call.contains("id") && call["id"].is_string() ? call["id"].get<std::string>()
                                                           : "call_" + std::to_string(index);
    const json fn = call.value("function", json::object());
    if (!fn.is_object())
      return;
    if (c.name.empty() && fn.contains("name") && fn["name"].is_string())
      c.name = fn["name"].get<std::string>();
    std::string piece = fn.contains("arguments") && fn["arguments"].is_string()
                            ? fn["arguments"].get<std::string>()
                            : "";
    if (!c.started && !c.name.empty()) {
      c.started = true;
      calls_.start(c.id, c.name, events);
      piece = std::exchange(c.pendingArguments, "") + piece;
    }
    if (!c.started)
      c.pendingArguments += piece;
    else if (!piece.empty())
      calls_.delta(c.id, piece, events);
  }

  static void readUsage(const json& usage, ModelEvents& events) {
    if (!usage.is_object())
      return;
    ModelUsage u;
    u.inputTokens = usage.value("prompt_tokens", std::int64_t{0});
    u.outputTokens = usage.value("completion_tokens", std::int64_t{0});
    events.usage(u);
  }

  CallSite site_;
  std::map<int, Call> open_;
  ToolCallTracker calls_;
  std::optional<FinishReason> finish_;
  bool done_ = false;
};

class OpenAiChatFamily final : public WireFamily {
public:
  Result<HttpPost> buildRequest(const ModelRequest& request, const StepTarget& target) override {
    json body;
    body["model"] = target.model;
    json messages = json::array();
    for (const ModelMessage& m : request.messages)
      messages.push_back(messageJson(m, target));
    body["messages"] = std::move(messages);
    if (!request.tools.empty()) {
      json tools = json::array();
      for (const ModelTool& t : request.tools) {
        tools.push_back(
            {{"type", "function"},
             {"function",
              {{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}}}});
      }
      body["tools"] = std::move(tools);
    }
    body["stream"] = true;
    body["stream_options"] = {{"include_usage", true}};
    if (hasReasoningEffort(target))
      body["reasoning_effort"] = *target.reasoningEffort;
    HttpPost post;
    post.url = target.baseUrl + "/chat/completions";
    post.headers = {{"Authorization", "Bearer " + target.apiKey},
                    {"Content-Type", "application/json"},
                    {"Accept", "text/event-stream"}};
    post.body = dumpJson(body);
    return post;
  }

  std::unique_ptr<WireStream> newStream(const CallSite& site) override {
    return std::make_unique<OpenAiStream>(site);
  }
};

} // namespace

std::unique_ptr<WireFamily> makeOpenAiChatFamily() {
  return std::make_unique<OpenAiChatFamily>();
}

} // namespace wrendle::service::chat::providers
