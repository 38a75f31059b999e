// The chat loop over scripted models: which chunks a step's events become, how tool calls are
// run and fed back to the next step, failures and cancellation; the conversation as the model
// reads it; and the built-in assistant's reading of a question.
#include "service/chat/builtin.hpp"
#include "service/chat/loop.hpp"
#include "service/chat/turn.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace wrendle::service::chat {
namespace {

using nlohmann::json;

// A model that plays one scripted function per step and keeps the requests it was given.
class ScriptedModel final : public Model {
public:
  using Step = std::function<Result<FinishReason>(ModelEvents&)>;
  explicit ScriptedModel(std::vector<Step> steps) : steps_(std::move(steps)) {}

  Result<FinishReason> step(const ModelRequest& request, ModelEvents& events) override {
    requests.push_back(request);
    if (requests.size() > steps_.size())
      return Error::internal("the script has no step " + std::to_string(requests.size()));
    return steps_[requests.size() - 1](events);
  }
  std::vector<ModelRequest> requests;

private:
  std::vector<Step> steps_;
};

class RecordingSink final : public ChunkSink {
public:
  void send(const json& chunk) override { chunks.push_back(chunk); }
  bool cancelled() const override { return cancelAfter && chunks.size() >= *cancelAfter; }

  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& c : chunks)
      out.push_back(c.value("type", ""));
    return out;
  }
  const json* first(const std::string& type) const {
    for (const auto& c : chunks)
      if (c.value("type", "") == type)
        return &c;
    return nullptr;
  }
  std::vector<json> chunks;
  std::optional<size_t> cancelAfter;
};

json userMessage(const std::string& text) {
  return json::array(
      {{{"id", "u1"}, {"role", "user"}, {"parts", {{{"type", "text"}, {"text", text}}}}}});
}

const Answerer kProvider{"openai", "gpt-test", false};

TEST(ChatLoop, TextAndReasoningBecomeOpenedDeltasAndClosedParts) {
  ScriptedModel model({[](ModelEvents& e) -> Result<FinishReason> {
    e.reasoning("Thinking");
    e.text("Hel");
    e.text("lo.");
    e.usage({120, 30});
    return FinishReason::Stop;
  }});
  RecordingSink sink;
  auto outcome = runTurn(model, {}, nullptr, userMessage("Hi"), kProvider, sink);

  EXPECT_EQ(sink.types(), (std::vector<std::string>{"start", "start-step", "reasoning-start",
                                                    "reasoning-delta", "text-start", "text-delta",
                                                    "text-delta", "text-end", "reasoning-end",
                                                    "finish-step", "message-metadata", "finish"}));
  EXPECT_EQ(outcome.finishReason, "stop");
  const json usage = sink.first("message-metadata")->at("messageMetadata").at("usage");
  EXPECT_EQ(usage["inputTokens"], 120);
  EXPECT_EQ(usage["totalTokens"], 150);
  EXPECT_EQ(usage["costTier"], "cheap");
  EXPECT_FALSE(usage.contains("modelRole")) << "only the built-in assistant is the wrendle model";
  // The message kept for the thread is the one the chunks build.
  ASSERT_EQ(outcome.message["parts"].size(), 3u);
  EXPECT_EQ(outcome.message["parts"][1],
            (json{{"type", "reasoning"}, {"text", "Thinking"}, {"state", "done"}}));
  EXPECT_EQ(outcome.message["parts"][2],
            (json{{"type", "text"}, {"text", "Hello."}, {"state", "done"}}));
  EXPECT_EQ(outcome.message["id"], sink.first("start")->at("messageId"));
  EXPECT_EQ(outcome.message["id"].get<std::string>().size(), 16u);
}

TEST(ChatLoop, AToolCallStreamsItsArgumentsAndItsResultFeedsTheNextStep) {
  ScriptedModel model({[](ModelEvents& e) -> Result<FinishReason> {
                         e.text("Let me look.");
                         e.toolCallStart("c1", "list_documents");
                         e.toolCallDelta("c1", "{\"ki");
                         e.toolCallDelta("c1", "nd\":1}");
                         e.toolCallEnd("c1");
                         return FinishReason::ToolCalls;
                       },
                       [](ModelEvents& e) -> Result<FinishReason> {
                         e.text("Done.");
                         return FinishReason::Stop;
                       }});
  RecordingSink sink;
  auto outcome = runTurn(model, {}, nullptr, userMessage("List"), kProvider, sink);

  EXPECT_EQ(sink.types(),
            (std::vector<std::string>{"start", "start-step", "text-start", "text-delta", "text-end",
                                      "tool-input-start", "tool-input-delta", "tool-input-delta",
                                      "tool-input-available", "tool-output-error", "finish-step",
                                      "start-step", "text-start", "text-delta", "text-end",
                                      "finish-step", "message-metadata", "finish"}));
  EXPECT_EQ(sink.first("tool-input-available")->at("input"), (json{{"kind", 1}}));
  EXPECT_EQ(sink.first("tool-input-delta")->at("inputTextDelta"), "{\"ki");
  // Without a project the tool is refused, and the model reads the refusal as the call's result.
  ASSERT_EQ(model.requests.size(), 2u);
  const auto& second = model.requests[1].messages;
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1].role, "assistant");
  EXPECT_EQ(second[1].text, "Let me look.");
  ASSERT_EQ(second[1].toolCalls.size(), 1u);
  EXPECT_EQ(second[1].toolCalls[0].argumentsJson, "{\"kind\":1}");
  EXPECT_EQ(second[2].role, "tool");
  EXPECT_EQ(second[2].toolCallId, "c1");
  EXPECT_NE(second[2].text.find("No project is open"), std::string::npos);
  EXPECT_EQ(outcome.message["parts"][2]["state"], "output-error");
}

TEST(ChatLoop, ArgumentsThatAreNotAnObjectAreAToolInputError) {
  ScriptedModel model({[](ModelEvents& e) -> Result<FinishReason> {
                         e.toolCallStart("c1", "search_project");
                         e.toolCallDelta("c1", "{\"query\": \"Mar");
                         return FinishReason::ToolCalls; // the call never ended
                       },
                       [](ModelEvents& e) -> Result<FinishReason> {
                         e.text("Sorry.");
                         return FinishReason::Stop;
                       }});
  RecordingSink sink;
  auto outcome = runTurn(model, {}, nullptr, userMessage("Find"), kProvider, sink);
  const json* error = sink.first("tool-input-error");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->at("input"), "{\"query\": \"Mar");
  EXPECT_EQ(outcome.message["parts"][1]["rawInput"], "{\"query\": \"Mar");
  EXPECT_EQ(outcome.finishReason, "stop");
}

TEST(ChatLoop, AFailedStepEndsTheTurnWithAnErrorChunk) {
  const std::string limit = R"(wrendle-chat-error:{"code":"tokens_per_minute","limit":30000})";
  ScriptedModel model({[&](ModelEvents& e) -> Result<FinishReason> {
    e.text("Part");
    return Error::refused(limit);
  }});
  RecordingSink sink;
  auto outcome = runTurn(model, {}, nullptr, userMessage("Hi"), kProvider, sink);
  EXPECT_EQ(sink.types(), (std::vector<std::string>{"start", "start-step", "text-start",
                                                    "text-delta", "text-end", "error"}));
  EXPECT_EQ(sink.chunks.back()["errorText"], limit);
  EXPECT_TRUE(outcome.failed);
}

TEST(ChatLoop, AClientThatGoesAwayStopsTheModel) {
  int deltas = 0;
  bool sawCancel = false;
  ScriptedModel model({[&](ModelEvents& e) -> Result<FinishReason> {
    while (deltas < 1000) {
      if (e.cancelled()) {
        sawCancel = true;
        return Error::cancelled();
      }
      e.text("word ");
      ++deltas;
    }
    return FinishReason::Stop;
  }});
  RecordingSink sink;
  sink.cancelAfter = 10;
  auto outcome = runTurn(model, {}, nullptr, userMessage("Hi"), kProvider, sink);
  EXPECT_TRUE(sawCancel);
  EXPECT_LT(deltas, 20);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(sink.first("finish"), nullptr);
  EXPECT_EQ(sink.first("error"), nullptr);
}

TEST(ChatLoop, TheConversationAsTheModelReadsIt) {
  const json messages = json::parse(R"([
    {"id":"u1","role":"user","parts":[{"type":"text","text":"Where is Marla?"}]},
    {"id":"a1","role":"assistant","parts":[
      {"type":"step-start"},
      {"type":"reasoning","text":"hidden","state":"done"},
      {"type":"tool-search_project","toolCallId":"c1","state":"output-available",
       "input":{"query":"Marla"},"output":{"matchCount":2}},
      {"type":"tool-read_document","toolCallId":"c2","state":"output-denied","input":{"title":"One"}},
      {"type":"tool-read_document","toolCallId":"c3","state":"approval-requested","input":{}},
      {"type":"step-start"},
      {"type":"text","text":"Twice.","state":"done"},
      {"type":"data-status","data":{"text":"x"}}]},
    {"id":"u2","role":"user","parts":[{"type":"text","text":"Thanks"}]}])");
  const auto model = toModelMessages(messages);
  struct Row {
    std::string role, text, toolCallId;
    size_t calls;
  };
  const std::vector<Row> expected = {
      {"user", "Where is Marla?", "", 0},
      {"assistant", "", "", 2}, // the call still waiting for approval is left out
      {"tool", "{\"matchCount\":2}", "c1", 0},
      {"tool", "The author declined this call.", "c2", 0},
      {"assistant", "Twice.", "", 0},
      {"user", "Thanks", "", 0},
  };
  ASSERT_EQ(model.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model[i].role, expected[i].role);
    EXPECT_EQ(model[i].text, expected[i].text);
    EXPECT_EQ(model[i].toolCallId, expected[i].toolCallId);
    EXPECT_EQ(model[i].toolCalls.size(), expected[i].calls);
  }
}

TEST(BuiltinAssistant, FindsThePhraseAQuestionAsksFor) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Where does Marla appear?", "Marla"},
      {"where is the lighthouse mentioned in the project?", "the lighthouse"},
      {"Find \"blue door\" please", "blue door"},
      {"Is “Old Tom” in chapter two?", "Old Tom"},
      {"Search for Ravenna.", "Ravenna"},
      {"What happens in Chapter One?", ""},
      {"", ""},
  };
  for (const auto& [question, phrase] : rows)
    EXPECT_EQ(searchPhrase(question), phrase) << question;
}

TEST(BuiltinAssistant, WithoutAProjectItSaysWhatItCanDo) {
  BuiltinModel model;
  RecordingSink sink;
  auto outcome =
      runTurn(model, {}, nullptr, userMessage("Hello"), {"wrendle", "wrendle-builtin", true}, sink);
  EXPECT_EQ(outcome.finishReason, "stop");
  std::string text;
  for (const auto& c : sink.chunks)
    if (c["type"] == "text-delta")
      text += c["delta"].get<std::string>();
  EXPECT_NE(text.find("Open a project"), std::string::npos) << text;
  const json usage = sink.first("message-metadata")->at("messageMetadata").at("usage");
  EXPECT_EQ(usage["modelRole"], "wrendle");
  EXPECT_GT(usage["outputTokens"].get<int>(), 0);
}

TEST(ChatTurnParse, RefusesMalformedTurns) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"not json", "JSON object"},
      {"[]", "JSON object"},
      {"{}", "messages must be a non-empty list"},
      {R"({"messages":[]})", "messages must be a non-empty list"},
      {R"({"messages":[{"role":"user","parts":[]}]})", "messages[0].id"},
      {R"({"messages":[{"id":"m","role":"system","parts":[]}]})", "messages[0].role"},
      {R"({"messages":[{"id":"m","role":"user","parts":[{"text":"x"}]}]})", "without a type"},
      {R"({"messages":[{"id":"m","role":"user","parts":[]}],"projectId":7})", "projectId"},
      {R"({"messages":[{"id":"m","role":"user","parts":[]}],"newThread":"yes"})", "newThread"},
      {R"({"messages":[{"id":"m","role":"user","parts":[]}],"language":"xx"})", "language"},
      {R"({"messages":[{"id":"m","role":"user","parts":[]}],"config":{"provider":"acme","apiKey":"k"}})",
       "config.provider"},
      {R"({"messages":[{"id":"m","role":"user","parts":[]}],"config":{"provider":"openai"}})",
       "config.apiKey"},
  };
  for (const auto& [body, message] : rows) {
    auto turn = ChatTurn::parse(body);
    ASSERT_FALSE(turn) << body;
    EXPECT_EQ(turn.error().kind, ErrorKind::Invalid);
    EXPECT_NE(turn.error().message.find(message), std::string::npos)
        << body << " → " << turn.error().message;
  }
  auto ok = ChatTurn::parse(
      R"({"messages":[{"id":"m","role":"user","parts":[{"type":"text","text":"Hi"}]}],"projectId":null,
          "config":{"provider":"anthropic","model":"m","apiKey":"k","reasoningEffort":"low"},"language":"it",
          "researchConfig":null,"scan":null})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->config->provider, "anthropic");
  EXPECT_EQ(ok->config->reasoningEffort, "low");
  EXPECT_EQ(ok->language, "it");
  EXPECT_FALSE(ok->continues());
}

} // namespace
} // namespace wrendle::service::chat
