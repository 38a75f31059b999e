// Gemini's streaming generate.
//
// POST {base}/models/{model}:streamGenerateContent?alt=sse with the key in `x-goog-api-key`,
// body {contents, systemInstruction, tools: [{functionDeclarations}], generationConfig}.
// Roles are `user` and `model`; a call is a `functionCall` part of the model's content and its
// result a `functionResponse` part of the next user content. Each `data:` event (lines end in
// CRLF) is a whole response:
//   {"candidates": [{"content": {"role": "model", "parts": [{"text": "Hel"}]}}]}
//   {"candidates": [{"content": {"parts": [{"functionCall": {"name": "search_project",
//        "args": {"query": "Ada"}}, "thoughtSignature": "..."}]}, "finishReason": "STOP"}],
//    "usageMetadata": {"promptTokenCount": 9, "candidatesTokenCount": 4, "thoughtsTokenCount": 2}}
// Calls arrive whole, never split. Parts with `thought: true` are reasoning summaries (asked for
// with thinkingConfig.includeThoughts). Gemini 3 wants each call's `thoughtSignature` back when
// the call is replayed; the family keeps them for the steps of its turn, and replays a Gemini 3
// call from an earlier turn (whose signature is gone) with the validator's documented skip
// value.
#include "base/json.hpp"
#include "service/chat/providers/wire.hpp"

#include <map>

namespace wrendle::service::chat::providers {

namespace {

constexpr const char* kSkipSignature = "skip_thought_signature_validator";

// Gemini's schema dialect (an OpenAPI subset) refuses these JSON Schema keywords.
json geminiSchema(const json& schema) {
  if (schema.is_array()) {
    json out = json::array();
    for (const json& item : schema)
      out.push_back(geminiSchema(item));
    return out;
  }
  if (!schema.is_object())
    return schema;
  json out = json::object();
  for (const auto& [key, value] : schema.items()) {
    if (key == "$schema" || key == "additionalProperties")
      continue;
    if (key == "properties" && value.is_object()) {
      out[key] = json::object();
      for (const auto& [name, sub] : value.items())
        out[key][name] = geminiSchema(sub);
    } else {
      out[key] = key == "items" || key == "anyOf" ? geminiSchema(value) : value;
    }
  }
  return out;
}

void append(json& contents, const std::string& role, json part) {
  if (!contents.empty() && contents.back()["role"] == role) {
    contents.back()["parts"].push_back(std::move(part));
    return;
  }
  contents.push_back({{"role", role}, {"parts", json::array({std::move(part)})}});
}

std::int64_t count(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

class GeminiStream final : public WireStream {
public:
  GeminiStream(CallSite site, std::map<std::string, std::string>& signatures, int& nextCall)
      : site_(std::move(site)), signatures_(signatures), nextCall_(nextCall) {}

  Result<void> onEvent(const SseEvent& event, ModelEvents& events) override {
    Result<json> parsed = parseJson(event.data);
    if (!parsed || !parsed->is_object())
      return fail(Error::invalid("an event's data is not a JSON object"));
    const json& response = *parsed;
    if (response.contains("error"))
      return fail(errorFromStreamObject(site_, response));
    if (auto fb = response.find("promptFeedback");
        fb != response.end() && fb->is_object() && fb->contains("blockReason"))
      finish_ = FinishReason::ContentFilter;
    if (auto cs = response.find("candidates");
        cs != response.end() && cs->is_array() && !cs->empty())
      readCandidate((*cs)[0], events);
    if (auto u = response.find("usageMetadata"); u != response.end() && u->is_object()) {
      events.usage({count(*u, "promptTokenCount"),
                    count(*u, "candidatesTokenCount") + count(*u, "thoughtsTokenCount")});
    }
    return okResult();
  }

  Result<FinishReason> end(ModelEvents& events) override {
    calls_.endAll(events);
    if (!finish_)
      return fail(disconnected(site_, "the stream ended without a finishReason"));
    return *finish_ == FinishReason::Stop && calls_.any() ? FinishReason::ToolCalls : *finish_;
  }

private:
  void readCandidate(const json& candidate, ModelEvents& events) {
    if (!candidate.is_object())
      return;
    const json content = candidate.value("content", json::object());
    const json parts = content.is_object() ? content.value("parts", json::array()) : json::array();
    for (const json& part : parts) {
      if (!part.is_object())
        continue;
      if (auto t = part.find("text");
          t != part.end() && t->is_string() && !t->get_ref<const std::string&>().empty()) {
        if (part.value("thought", false))
          events.reasoning(t->get_ref<const std::string&>());
        else
          events.text(t->get_ref<const std::string&>());
      }
      if (auto fc = part.find("functionCall"); fc != part.end() && fc->is_object()) {
        std::string id = fc->contains("id") && (*fc)["id"].is_string()
                             ? (*fc)["id"].get<std::string>()
                             : "gemini-call-" + std::to_string(++nextCall_);
        std::string name = fc->value("name", std::string());
        // Of parallel calls only the first carries a signature; the others are replayed without.
        signatures_[id] = part.contains("thoughtSignature") && part["thoughtSignature"].is_string()
                              ? part["thoughtSignature"].get<std::string>()
                              : std::string();
        calls_.start(id, name, events);
        json args = fc->value("args", json::object());
        calls_.delta(id, dumpJson(args.is_object() ? args : json::object()), events);
        calls_.end(id, events);
      }
    }
    if (auto f = candidate.find("finishReason"); f != candidate.end() && f->is_string()) {
      const std::string& r = f->get_ref<const std::string&>();
      finish_ = r == "STOP"         ? FinishReason::Stop
                : r == "MAX_TOKENS" ? FinishReason::Length
                : r == "SAFETY" || r == "RECITATION" || r == "BLOCKLIST" ||
                        r == "PROHIBITED_CONTENT" || r == "SPII" || r == "IMAGE_SAFETY"
                    ? FinishReason::ContentFilter
                    : FinishReason::Other;
    }
  }

  CallSite site_;
  std::map<std::string, std::string>& signatures_;
  int& nextCall_;
  ToolCallTracker calls_;
  std::optional<FinishReason> finish_;
};

bool validModelCode(std::string_view model) {
  if (model.empty())
    return false;
  for (char c : model) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok)
      return false;
  }
  return true;
}

class GeminiGenerateFamily final : public WireFamily {
public:
  Result<HttpPost> buildRequest(const ModelRequest& request, const StepTarget& target) override {
    // The model is part of the path: only a plain model code may go there.
    if (!validModelCode(target.model))
      return fail(Error::invalid("the model code " + target.model + " is not a Gemini model"));
    json body;
    std::string system;
    json contents = json::array();
    for (const ModelMessage& m : request.messages) {
      if (m.role == "system") {
        system += (system.empty() ? "" : "\n\n") + m.text;
      } else if (m.role == "tool") {
        // The response must be an object: a result that is one goes as is, any other is wrapped.
        Result<json> result = parseJson(m.text);
        json response = result.ok() && result->is_object() ? *result : json{{"result", m.text}};
        append(contents, "user",
               {{"functionResponse", {{"name", m.toolName}, {"response", response}}}});
      } else {
        const std::string role = m.role == "assistant" ? "model" : "user";
        if (!m.text.empty())
          append(contents, role, {{"text", m.text}});
        for (const ModelToolCall& c : m.toolCalls) {
          json part = {
              {"functionCall", {{"name", c.name}, {"args", argumentsObject(c.argumentsJson)}}}};
          auto sig = signatures_.find(c.id);
          if (sig != signatures_.end() && !sig->second.empty())
            part["thoughtSignature"] = sig->second;
          else if (sig == signatures_.end() && target.model.starts_with("gemini-3"))
            part["thoughtSignature"] = kSkipSignature; // a call from an earlier turn

          append(contents, "model", std::move(part));
        }
      }
    }
    body["contents"] = std::move(contents);
    if (!system.empty())
      body["systemInstruction"] = {{"parts", json::array({{{"text", system}}})}};
    if (!request.tools.empty()) {
      json declarations = json::array();
      for (const ModelTool& t : request.tools) {
        declarations.push_back({{"name", t.name},
                                {"description", t.description},
                                {"parameters", geminiSchema(t.parameters)}});
      }
      body["tools"] = json::array({{{"functionDeclarations", std::move(declarations)}}});
    }
    body["generationConfig"] = {{"thinkingConfig", {{"includeThoughts", true}}}};
    HttpPost post;
    post.url = target.baseUrl + "/models/" + target.model + ":streamGenerateContent?alt=sse";
    post.headers = {{"x-goog-api-key", target.apiKey}, {"Content-Type", "application/json"}};
    post.body = dumpJson(body);
    return post;
  }

  std::unique_ptr<WireStream> newStream(const CallSite& site) override {
    return std::make_unique<GeminiStream>(site, signatures_, nextCall_);
  }

private:
  std::map<std::string, std::string> signatures_; // call id → thoughtSignature, for this turn
  int nextCall_ = 0;
};

} // namespace

std::unique_ptr<WireFamily> makeGeminiGenerateFamily() {
  return std::make_unique<GeminiGenerateFamily>();
}

} // namespace wrendle::service::chat::providers
