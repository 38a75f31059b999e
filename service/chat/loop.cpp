#include "service/chat/loop.hpp"

#include "service/chat/turn.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sodium.h>

namespace wrendle::service::chat {
namespace {

using nlohmann::json;

std::string toolNameOf(const json& part) {
  const std::string type = part.value("type", "");
  if (type == "dynamic-tool")
    return part.value("toolName", "");
  return type.rfind("tool-", 0) == 0 ? type.substr(5) : "";
}

bool isToolPart(const json& part) {
  return !toolNameOf(part).empty();
}

// Object members merged member by member; any other value replaces; null changes nothing.
void mergeMetadata(json& into, const json& from) {
  if (!from.is_object())
    return;
  if (!into.is_object())
    into = json::object();
  for (const auto& [key, value] : from.items()) {
    if (value.is_null())
      continue;
    if (value.is_object())
      mergeMetadata(into[key], value);
    else
      into[key] = value;
  }
}

// The assistant message as the client builds it from the same chunks, for the stored thread.
class MessageBuilder {
public:
  explicit MessageBuilder(json message) : message_(std::move(message)) {}
  json& message() { return message_; }
  std::string id() const { return message_.value("id", ""); }

  void apply(const json& c) {
    const std::string type = c.value("type", "");
    json& parts = message_["parts"];
    if (type == "start") {
      if (c.contains("messageId"))
        message_["id"] = c["messageId"];
      merge(c);
    } else if (type == "start-step") {
      parts.push_back({{"type", "step-start"}});
    } else if (type == "text-start" || type == "reasoning-start") {
      open_[c["id"].get<std::string>()] = parts.size();
      parts.push_back(
          {{"type", type.substr(0, type.size() - 6)}, {"text", ""}, {"state", "streaming"}});
    } else if (type == "text-delta" || type == "reasoning-delta") {
      if (auto* p = openPart(c))
        (*p)["text"] = (*p)["text"].get<std::string>() + c.value("delta", "");
    } else if (type == "text-end" || type == "reasoning-end") {
      if (auto* p = openPart(c))
        (*p)["state"] = "done";
      open_.erase(c.value("id", ""));
    } else if (type == "tool-input-start") {
      parts.push_back({{"type", "tool-" + c.value("toolName", "")},
                       {"toolCallId", c["toolCallId"]},
                       {"state", "input-streaming"}});
    } else if (type.rfind("tool-", 0) == 0) {
      applyTool(type, c);
    } else if (type.rfind("data-", 0) == 0 && !c.value("transient", false)) {
      parts.push_back({{"type", type}, {"data", c.value("data", json())}});
      if (c.contains("id"))
        parts.back()["id"] = c["id"];
    } else if (type == "message-metadata" || type == "finish") {
      merge(c);
    }
  }

private:
  void merge(const json& c) {
    if (c.contains("messageMetadata"))
      mergeMetadata(message_["metadata"], c["messageMetadata"]);
  }
  json* openPart(const json& c) {
    auto it = open_.find(c.value("id", ""));
    return it == open_.end() ? nullptr : &message_["parts"][it->second];
  }
  void applyTool(const std::string& type, const json& c) {
    json* part = nullptr;
    for (auto& p : message_["parts"])
      if (isToolPart(p) && p.value("toolCallId", "") == c.value("toolCallId", ""))
        part = &p;
    if (!part)
      return;
    json& p = *part;
    if (type == "tool-input-available") {
      p["state"] = "input-available";
      p["input"] = c["input"];
    } else if (type == "tool-input-error") {
      p["state"] = "output-error";
      p["rawInput"] = c["input"];
      p["errorText"] = c["errorText"];
    } else if (type == "tool-approval-request") {
      p["state"] = "approval-requested";
      p["approval"] = {{"id", c["approvalId"]}};
    } else if (type == "tool-output-available") {
      p["state"] = "output-available";
      p["output"] = c["output"];
    } else if (type == "tool-output-error") {
      p["state"] = "output-error";
      p["errorText"] = c["errorText"];
    } else if (type == "tool-output-denied") {
      p["state"] = "output-denied";
    }
  }

  json message_;
  std::map<std::string, size_t> open_;
};

using Emit = std::function<void(json)>;

struct Call {
  std::string id;
  std::string name;
  std::string arguments;
  json input;
  bool ended = false;
  bool valid = false;
};

// One model step's events, written as chunks as they arrive.
class StepEvents final : public ModelEvents {
public:
  StepEvents(const Emit& emit, const ChunkSink& sink, int& counter)
      : emit_(emit), sink_(sink), counter_(counter) {}

  void text(std::string_view delta) override { piece(textId_, "text", delta); }
  void reasoning(std::string_view delta) override { piece(reasoningId_, "reasoning", delta); }
  void toolCallStart(std::string_view id, std::string_view name) override {
    closeOpen();
    calls_.push_back({std::string(id), std::string(name), "", json(), false, false});
    emit_({{"type", "tool-input-start"}, {"toolCallId", id}, {"toolName", name}});
  }
  void toolCallDelta(std::string_view id, std::string_view delta) override {
    if (Call* c = find(id); c && !c->ended) {
      c->arguments += delta;
      emit_({{"type", "tool-input-delta"}, {"toolCallId", id}, {"inputTextDelta", delta}});
    }
  }
  void toolCallEnd(std::string_view id) override {
    if (Call* c = find(id); c && !c->ended)
      end(*c);
  }
  void usage(const ModelUsage& u) override { usage_ = u; }
  bool cancelled() const override { return sink_.cancelled(); }

  // Closes what the step left open: text and reasoning parts, unfinished calls.
  void finish() {
    closeOpen();
    for (auto& c : calls_)
      if (!c.ended)
        end(c);
  }
  std::vector<Call>& calls() { return calls_; }
  const std::string& stepText() const { return stepText_; }
  const std::optional<ModelUsage>& stepUsage() const { return usage_; }

private:
  void piece(std::optional<std::string>& open, const char* kind, std::string_view delta) {
    if (delta.empty())
      return;
    if (!open) {
      open = std::string(kind) + "-" + std::to_string(++counter_);
      emit_({{"type", std::string(kind) + "-start"}, {"id", *open}});
    }
    if (std::string_view(kind) == "text")
      stepText_ += delta;
    emit_({{"type", std::string(kind) + "-delta"}, {"id", *open}, {"delta", delta}});
  }
  void closeOpen() {
    for (auto* open : {&textId_, &reasoningId_})
      if (*open) {
        emit_({{"type", open == &textId_ ? "text-end" : "reasoning-end"}, {"id", **open}});
        open->reset();
      }
  }
  void end(Call& c) {
    c.ended = true;
    json input = c.arguments.empty() ? json::object() : json::parse(c.arguments, nullptr, false);
    if (input.is_object()) {
      c.valid = true;
      c.input = std::move(input);
      emit_({{"type", "tool-input-available"},
             {"toolCallId", c.id},
             {"toolName", c.name},
             {"input", c.input}});
      return;
    }
    emit_({{"type", "tool-input-error"},
           {"toolCallId", c.id},
           {"toolName", c.name},
           {"input", c.arguments},
           {"errorText", "The tool's arguments are not a JSON object."}});
  }
  Call* find(std::string_view id) {
    for (auto& c : calls_)
      if (c.id == id)
        return &c;
    return nullptr;
  }

  const Emit& emit_;
  const ChunkSink& sink_;
  int& counter_;
  std::optional<std::string> textId_;
  std::optional<std::string> reasoningId_;
  std::vector<Call> calls_;
  std::string stepText_;
  std::optional<ModelUsage> usage_;
};

// The tool parts of the last step (after the last step-start).
std::vector<json*> lastStepTools(json& message) {
  std::vector<json*> out;
  for (auto& p : message["parts"]) {
    if (p.value("type", "") == "step-start")
      out.clear();
    else if (isToolPart(p))
      out.push_back(&p);
  }
  return out;
}

} // namespace

std::string randomMessageId() {
  static constexpr char kAlphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string id(16, '0');
  for (char& c : id)
    c = kAlphabet[randombytes_uniform(62)];
  return id;
}

std::string costTier(int64_t totalTokens) {
  if (totalTokens < 4'000)
    return "cheap";
  if (totalTokens < 16'000)
    return "light";
  if (totalTokens < 64'000)
    return "medium";
  return "heavy";
}

std::vector<ModelMessage> toModelMessages(const json& messages) {
  std::vector<ModelMessage> out;
  for (const auto& m : messages) {
    if (m.value("role", "") == "user") {
      out.push_back({"user", messageText(m), {}, "", ""});
      continue;
    }
    ModelMessage said{"assistant", "", {}, "", ""};
    std::vector<ModelMessage> results;
    const auto flush = [&] {
      if (!said.text.empty() || !said.toolCalls.empty())
        out.push_back(std::move(said));
      for (auto& r : results)
        out.push_back(std::move(r));
      said = {"assistant", "", {}, "", ""};
      results.clear();
    };
    for (const auto& p : m.value("parts", json::array())) {
      const std::string type = p.value("type", "");
      if (type == "step-start") {
        flush();
      } else if (type == "text" && p.contains("text") && p["text"].is_string()) {
        said.text += p["text"].get<std::string>();
      } else if (isToolPart(p)) {
        const std::string state = p.value("state", "");
        std::string result;
        if (state == "output-available")
          result = dumpJson(p.value("output", json()));
        else if (state == "output-error")
          result = "Error: " + p.value("errorText", std::string("the tool failed"));
        else if (state == "output-denied")
          result = "The author declined this call.";
        else
          continue;
        const std::string id = p.value("toolCallId", "");
        const std::string name = toolNameOf(p);
        said.toolCalls.push_back({id, name, dumpJson(p.value("input", json::object()))});
        results.push_back({"tool", result, {}, id, name});
      }
    }
    flush();
  }
  return out;
}

TurnOutcome runTurn(Model& model, const ModelRequest& base, ProjectTools* tools,
                    const json& messages, const Answerer& answerer, ChunkSink& sink) {
  const bool continuation = messages.back().value("role", "") == "assistant";
  MessageBuilder built(
      continuation
          ? messages.back()
          : json{{"id", randomMessageId()}, {"role", "assistant"}, {"parts", json::array()}});
  const Emit emit = [&](json chunk) {
    built.apply(chunk);
    sink.send(chunk);
  };
  TurnOutcome outcome;
  std::vector<std::string> labels;
  const auto runTool = [&](const std::string& name, const json& input,
                           const std::string& callId) -> std::string {
    if (!tools) {
      const std::string why = "No project is open, so the project tools are not available.";
      emit({{"type", "tool-output-error"}, {"toolCallId", callId}, {"errorText", why}});
      return "Error: " + why;
    }
    emit({{"type", "data-status"},
          {"data", {{"text", ProjectTools::statusText(name, input)}}},
          {"transient", true}});
    auto output = tools->run(name, input);
    if (!output) {
      emit({{"type", "tool-output-error"},
            {"toolCallId", callId},
            {"errorText", output.error().message}});
      return "Error: " + output.error().message;
    }
    const std::string label = ProjectTools::contextLabel(name, input);
    if (std::find(labels.begin(), labels.end(), label) == labels.end())
      labels.push_back(label);
    emit({{"type", "tool-output-available"}, {"toolCallId", callId}, {"output", *output}});
    return dumpJson(*output);
  };

  json identity{{"provider", answerer.provider}, {"model", answerer.model}};
  if (answerer.builtIn)
    identity["usage"] = {{"modelRole", "wrendle"}};
  emit({{"type", "start"}, {"messageId", built.id()}, {"messageMetadata", identity}});

  if (continuation)
    for (json* part : lastStepTools(built.message())) {
      if ((*part).value("state", "") != "approval-responded")
        continue;
      const json approval = (*part).value("approval", json::object());
      const std::string callId = (*part).value("toolCallId", "");
      if (approval.is_object() && approval.value("approved", false))
        runTool(toolNameOf(*part), (*part).value("input", json::object()), callId);
      else
        emit({{"type", "tool-output-denied"}, {"toolCallId", callId}});
    }

  ModelRequest request = base;
  json history = messages;
  if (continuation)
    history.back() = built.message();
  for (auto& m : toModelMessages(history))
    request.messages.push_back(std::move(m));

  int counter = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    if (sink.cancelled()) {
      outcome.cancelled = true;
      break;
    }
    emit({{"type", "start-step"}});
    StepEvents events(emit, sink, counter);
    auto reason = model.step(request, events);
    events.finish();
    if (events.stepUsage()) {
      outcome.usage.inputTokens += events.stepUsage()->inputTokens;
      outcome.usage.outputTokens += events.stepUsage()->outputTokens;
    }
    if (!reason) {
      if (reason.error().kind == ErrorKind::Cancelled || sink.cancelled()) {
        outcome.cancelled = true;
      } else {
        emit({{"type", "error"}, {"errorText", reason.error().message}});
        outcome.failed = true;
      }
      break;
    }
    ModelMessage said{"assistant", events.stepText(), {}, "", ""};
    std::vector<ModelMessage> results;
    bool waiting = false;
    for (const Call& c : events.calls()) {
      said.toolCalls.push_back({c.id, c.name, c.valid ? dumpJson(c.input) : "{}"});
      if (!c.valid) {
        results.push_back(
            {"tool", "Error: the arguments were not a JSON object.", {}, c.id, c.name});
      } else if (tools && tools->needsApproval(c.name, c.input)) {
        emit({{"type", "tool-approval-request"},
              {"approvalId", "approval-" + randomMessageId()},
              {"toolCallId", c.id}});
        waiting = true;
      } else {
        results.push_back({"tool", runTool(c.name, c.input, c.id), {}, c.id, c.name});
      }
    }
    emit({{"type", "finish-step"}});
    if (waiting) {
      outcome.finishReason = "tool-calls";
      break;
    }
    if (events.calls().empty() || step == kMaxSteps - 1) {
      outcome.finishReason = events.calls().empty() ? finishReasonName(*reason) : "other";
      break;
    }
    request.messages.push_back(std::move(said));
    for (auto& r : results)
      request.messages.push_back(std::move(r));
  }

  if (!outcome.failed && !outcome.cancelled) {
    const int64_t total = outcome.usage.inputTokens + outcome.usage.outputTokens;
    json usage{{"inputTokens", outcome.usage.inputTokens},
               {"outputTokens", outcome.usage.outputTokens},
               {"totalTokens", total},
               {"costTier", answerer.builtIn ? "cheap" : costTier(total)},
               {"contextLabels", labels}};
    if (answerer.builtIn) {
      usage["modelRole"] = "wrendle";
      usage["estimatedCostUsd"] = 0;
    }
    emit({{"type", "message-metadata"},
          {"messageMetadata", {{"usage", usage}, {"usedContext", labels}}}});
    emit({{"type", "finish"}, {"finishReason", outcome.finishReason}});
  }
  outcome.message = std::move(built.message());
  return outcome;
}

} // namespace wrendle::service::chat
