// The provider adapters against fake providers on 127.0.0.1 that speak each family's wire
// format: answers, tool calls, usage and reasoning per family; every error answer a provider
// gives; broken and cut-off streams; cancellation.
#include "base/json.hpp"
#include "service/chat/providers/chat_errors.hpp"
#include "service/chat/providers/providers.hpp"
#include "service/chat/providers/testing/fake_providers.hpp"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace wrendle::service::chat::providers {
namespace {

using testing::FakeAnswer;
using testing::FakeProviderServer;
using testing::FakeReply;
using testing::FakeToolCall;

constexpr const char* kKey = "sk-test-SECRET-4f9a2c7e1b";

// Records a step's events, and checks their order rules as it goes.
class Recorder final : public ModelEvents {
public:
  void text(std::string_view d) override {
    EXPECT_FALSE(d.empty());
    text_ += d;
    if (cancelOnText)
      cancel = true;
  }
  void reasoning(std::string_view d) override { reasoning_ += d; }
  void toolCallStart(std::string_view id, std::string_view name) override {
    EXPECT_FALSE(open_.contains(std::string(id))) << id;
    open_[std::string(id)] = calls_.size();
    calls_.push_back({std::string(id), std::string(name), ""});
  }
  void toolCallDelta(std::string_view id, std::string_view d) override {
    auto it = open_.find(std::string(id));
    ASSERT_NE(it, open_.end()) << "delta for " << id << " before its start";
    calls_[it->second].argumentsJson += d;
    ++deltas_;
  }
  void toolCallEnd(std::string_view id) override {
    ASSERT_EQ(open_.erase(std::string(id)), 1u) << "end for " << id << " that is not open";
  }
  void usage(const ModelUsage& u) override { usage_ = u; }
  bool cancelled() const override { return cancel; }

  std::string text_, reasoning_;
  std::vector<FakeToolCall> calls_;
  std::map<std::string, std::size_t> open_;
  int deltas_ = 0;
  ModelUsage usage_;
  bool cancelOnText = false;
  std::atomic<bool> cancel = false;
};

struct Family {
  const char* label;
  const char* provider;
  std::function<std::string(const FakeAnswer&)> render;
  std::string path;      // the path the request must go to
  std::string keyHeader; // and the header the key travels in
  std::string keyValue;
};

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"openai", "openai", testing::openAiStream, "/chat/completions", "authorization",
       std::string("Bearer ") + kKey},
      {"groq (same family)", "groq", testing::openAiStream, "/chat/completions", "authorization",
       std::string("Bearer ") + kKey},
      {"anthropic", "anthropic", testing::anthropicStream, "/v1/messages", "x-api-key", kKey},
      {"gemini", "gemini", testing::geminiStream,
       "/models/gemini-2.5-flash:streamGenerateContent?alt=sse", "x-goog-api-key", kKey},
  };
  return all;
}

class Providers : public ::testing::Test {
protected:
  std::unique_ptr<Model> modelFor(const std::string& provider, std::string apiKey = kKey) {
    ProviderEndpoints endpoints;
    for (auto& [code, url] : endpoints.baseUrls)
      url = fake->baseUrl();
    std::string model = provider == "gemini"      ? "gemini-2.5-flash"
                        : provider == "anthropic" ? "claude-sonnet-4-6"
                                                  : "gpt-5.4-mini";
    return makeProviderModel(ProviderConfig{provider, model, std::move(apiKey), std::nullopt},
                             endpoints);
  }

  static ModelRequest simpleRequest() {
    ModelRequest r;
    r.messages = {{"system", "You are helpful.", {}, "", ""}, {"user", "Say hello.", {}, "", ""}};
    return r;
  }

  std::unique_ptr<FakeProviderServer> fake = std::make_unique<FakeProviderServer>();
};

TEST_F(Providers, EachFamilyStreamsTextReasoningAndUsageWhereverTheBytesAreCut) {
  FakeAnswer answer;
  answer.reasoning = {"Think", "ing \xe2\x80\x94 briefly."};
  answer.text = {"Hello", ", w\xc3\xb6", "rld"};
  answer.inputTokens = 12;
  answer.outputTokens = 7;
  for (const Family& f : families()) {
    for (std::size_t split : {0, 1, 5, 64}) {
      SCOPED_TRACE(std::string(f.label) + ", pieces of " + std::to_string(split));
      fake->enqueue({.body = f.render(answer), .splitEvery = split});
      Recorder events;
      Result<FinishReason> done = modelFor(f.provider)->step(simpleRequest(), events);
      ASSERT_TRUE(done.ok()) << done.error().message;
      EXPECT_EQ(*done, FinishReason::Stop);
      EXPECT_EQ(events.text_, "Hello, w\xc3\xb6rld");
      EXPECT_EQ(events.reasoning_, "Thinking \xe2\x80\x94 briefly.");
      EXPECT_EQ(events.usage_.inputTokens, 12);
      EXPECT_EQ(events.usage_.outputTokens, 7);
      testing::RecordedRequest sent = fake->requests().back();
      EXPECT_EQ(sent.path, f.path);
      EXPECT_EQ(sent.headers[f.keyHeader], f.keyValue);
      EXPECT_EQ(sent.body.find(kKey), std::string::npos) << "the key belongs in the header only";
    }
  }
}

TEST_F(Providers, ToolCallsArriveWithTheirArgumentsWholeAndFinishAsToolCalls) {
  FakeAnswer answer;
  answer.text = {"Let me look."};
  answer.toolCalls = {{"call_a1", "search_project", R"({"query":"Ada Lovelace","limit":5})"},
                      {"call_b2", "list_documents", "{}"}};
  answer.argumentPieceBytes = 3;
  answer.finish = "tool_calls";
  for (const Family& f : families()) {
    for (std::size_t split : {0, 2, 7}) {
      SCOPED_TRACE(std::string(f.label) + ", pieces of " + std::to_string(split));
      fake->enqueue({.body = f.render(answer), .splitEvery = split});
      Recorder events;
      Result<FinishReason> done = modelFor(f.provider)->step(simpleRequest(), events);
      ASSERT_TRUE(done.ok()) << done.error().message;
      EXPECT_EQ(*done, FinishReason::ToolCalls);
      EXPECT_TRUE(events.open_.empty()) << "every call ends";
      ASSERT_EQ(events.calls_.size(), 2u);
      EXPECT_EQ(events.calls_[0].name, "search_project");
      EXPECT_EQ(events.calls_[1].name, "list_documents");
      EXPECT_EQ(json::parse(events.calls_[0].argumentsJson),
                json::parse(answer.toolCalls[0].argumentsJson));
      EXPECT_EQ(json::parse(events.calls_[1].argumentsJson), json::object());
      if (std::string(f.provider) != "gemini") { // Gemini sends calls whole; the others stream them
        EXPECT_EQ(events.calls_[0].id, "call_a1");
        EXPECT_GT(events.deltas_, 5);
      }
    }
  }
}

TEST_F(Providers, OpenAiCompatibleVariantsOfReasoningAndUsage) {
  // Groq: reasoning in delta.reasoning, usage in x_groq.usage; a tool call whose name comes
  // after its first argument bytes, and a finish_reason "stop" although a call was made.
  const std::string groq =
      "data: "
      "{\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{"
      "\"role\":\"assistant\",\"reasoning\":\"Weighing.\"},\"finish_reason\":null}]}\n\n"
      "data: "
      "{\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{"
      "\"tool_calls\":[{\"index\":0,\"id\":\"call_q\",\"function\":{\"arguments\":\"{"
      "\\\"kind\\\"\"}}]},\"finish_reason\":null}]}\n\n"
      "data: "
      "{\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{"
      "\"tool_calls\":[{\"index\":0,\"function\":{\"name\":\"get_project_memory\",\"arguments\":\":"
      "\\\"brief\\\"}\"}}]},\"finish_reason\":null}]}\n\n"
      "data: "
      "{\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{},"
      "\"finish_reason\":\"stop\"}],\"x_groq\":{\"id\":\"req_1\",\"usage\":{\"prompt_tokens\":40,"
      "\"completion_tokens\":9,\"total_tokens\":49}}}\n\n"
      "data: [DONE]\n\n";
  fake->enqueue({.body = groq, .splitEvery = 3});
  Recorder events;
  Result<FinishReason> done = modelFor("groq")->step(simpleRequest(), events);
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(*done, FinishReason::ToolCalls);
  EXPECT_EQ(events.reasoning_, "Weighing.");
  ASSERT_EQ(events.calls_.size(), 1u);
  EXPECT_EQ(events.calls_[0].id, "call_q");
  EXPECT_EQ(events.calls_[0].name, "get_project_memory");
  EXPECT_EQ(json::parse(events.calls_[0].argumentsJson), json({{"kind", "brief"}}));
  EXPECT_EQ(events.usage_.inputTokens, 40);
  EXPECT_EQ(events.usage_.outputTokens, 9);
}

TEST_F(Providers, HistoryAndToolsGoOutInEachFamilysForm) {
  ModelRequest request;
  request.messages = {
      {"system", "Be brief.", {}, "", ""},
      {"user", "Find Ada.", {}, "", ""},
      {"assistant", "", {{"call_7", "search_project", R"({"query":"Ada"})"}}, "", ""},
      {"tool", R"({"matches":2})", {}, "call_7", "search_project"},
      {"tool", "plain result", {}, "call_8", "list_documents"},
  };
  request.tools = {{"search_project",
                    "Search the project.",
                    {{"type", "object"},
                     {"properties", {{"query", {{"type", "string"}}}}},
                     {"additionalProperties", false}}}};
  FakeAnswer answer;
  answer.text = {"Two matches."};
  for (const Family& f : families()) {
    SCOPED_TRACE(f.label);
    fake->enqueue({.body = f.render(answer)});
    Recorder events;
    ASSERT_TRUE(modelFor(f.provider)->step(request, events).ok());
    json body = json::parse(fake->requests().back().body);
    const std::string family = f.provider;
    if (family == "openai" || family == "groq") {
      EXPECT_EQ(body["stream"], true);
      EXPECT_EQ(body["stream_options"]["include_usage"], true);
      EXPECT_EQ(body["messages"][0], json({{"role", "system"}, {"content", "Be brief."}}));
      EXPECT_EQ(body["messages"][2]["content"], nullptr);
      EXPECT_EQ(body["messages"][2]["tool_calls"][0]["function"]["arguments"],
                R"({"query":"Ada"})");
      EXPECT_EQ(
          body["messages"][3],
          json({{"role", "tool"}, {"tool_call_id", "call_7"}, {"content", R"({"matches":2})"}}));
      EXPECT_EQ(body["tools"][0]["function"]["name"], "search_project");
      EXPECT_EQ(body["tools"][0]["function"]["parameters"]["additionalProperties"], false);
    } else if (family == "anthropic") {
      EXPECT_EQ(body["system"], "Be brief.");
      EXPECT_GT(body["max_tokens"].get<int>(), 0);
      EXPECT_EQ(fake->requests().back().headers["anthropic-version"], "2023-06-01");
      ASSERT_EQ(body["messages"].size(), 3u) << body.dump();
      EXPECT_EQ(body["messages"][1]["content"][0], json({{"type", "tool_use"},
                                                         {"id", "call_7"},
                                                         {"name", "search_project"},
                                                         {"input", {{"query", "Ada"}}}}));
      EXPECT_EQ(body["messages"][2]["role"], "user");
      ASSERT_EQ(body["messages"][2]["content"].size(), 2u) << "both results in one user turn";
      EXPECT_EQ(body["messages"][2]["content"][0]["type"], "tool_result");
      EXPECT_EQ(body["messages"][2]["content"][0]["tool_use_id"], "call_7");
      EXPECT_EQ(body["tools"][0]["input_schema"]["type"], "object");
    } else {
      EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], "Be brief.");
      ASSERT_EQ(body["contents"].size(), 3u) << body.dump();
      EXPECT_EQ(body["contents"][1]["role"], "model");
      EXPECT_EQ(body["contents"][1]["parts"][0]["functionCall"],
                json({{"name", "search_project"}, {"args", {{"query", "Ada"}}}}));
      EXPECT_EQ(body["contents"][2]["parts"][0]["functionResponse"],
                json({{"name", "search_project"}, {"response", {{"matches", 2}}}}));
      EXPECT_EQ(body["contents"][2]["parts"][1]["functionResponse"]["response"],
                json({{"result", "plain result"}}));
      const json& declaration = body["tools"][0]["functionDeclarations"][0];
      EXPECT_EQ(declaration["name"], "search_project");
      EXPECT_FALSE(declaration["parameters"].contains("additionalProperties"));
    }
  }
}

TEST_F(Providers, GeminiGivesBackTheThoughtSignatureOfItsOwnCalls) {
  FakeAnswer first;
  first.toolCalls = {{"ignored", "list_documents", "{}"}};
  fake->enqueue({.body = testing::geminiStream(first)});
  fake->enqueue({.body = testing::geminiStream(FakeAnswer{.text = {"Done."}})});
  fake->enqueue({.body = testing::geminiStream(FakeAnswer{.text = {"Done."}})});
  ProviderEndpoints endpoints;
  endpoints.baseUrls["gemini"] = fake->baseUrl();
  std::unique_ptr<Model> model =
      makeProviderModel({"gemini", "gemini-3-flash-preview", kKey, std::nullopt}, endpoints);
  Recorder one;
  ModelRequest request = simpleRequest();
  ASSERT_TRUE(model->step(request, one).ok());
  ASSERT_EQ(one.calls_.size(), 1u);
  request.messages.push_back(
      {"assistant", "", {{one.calls_[0].id, "list_documents", "{}"}}, "", ""});
  request.messages.push_back({"tool", "[]", {}, one.calls_[0].id, "list_documents"});
  request.messages.push_back(
      {"assistant", "", {{"from-another-turn", "list_documents", "{}"}}, "", ""});
  Recorder two;
  ASSERT_TRUE(model->step(request, two).ok());
  json body = json::parse(fake->requests().back().body);
  EXPECT_EQ(body["contents"][1]["parts"][0]["thoughtSignature"], "sig-ignored");
  EXPECT_EQ(body["contents"][3]["parts"][0]["thoughtSignature"],
            "skip_thought_signature_validator");

  // Gemini 2.5 wants no signature it did not give.
  Recorder three;
  ASSERT_TRUE(modelFor("gemini")->step(request, three).ok());
  body = json::parse(fake->requests().back().body);
  EXPECT_FALSE(body["contents"][3]["parts"][0].contains("thoughtSignature"));
}

TEST_F(Providers, ReasoningEffortGoesOnlyToOpenAiReasoningModels) {
  struct Row {
    const char* provider;
    const char* model;
    const char* effort;
    bool sent;
  };
  for (const Row& row : std::vector<Row>{{"openai", "gpt-5.4", "high", true},
                                         {"openai", "o3-mini", "low", true},
                                         {"openai", "gpt-5.4", "default", false},
                                         {"openai", "gpt-4.1", "high", false},
                                         {"groq", "openai/gpt-oss-20b", "high", false}}) {
    SCOPED_TRACE(std::string(row.provider) + " " + row.model + " " + row.effort);
    ProviderEndpoints endpoints;
    endpoints.baseUrls[row.provider] = fake->baseUrl();
    fake->enqueue({.body = testing::openAiStream(FakeAnswer{.text = {"ok"}})});
    Recorder events;
    ModelRequest request = simpleRequest();
    ASSERT_TRUE(makeProviderModel({row.provider, row.model, kKey, row.effort}, endpoints)
                    ->step(request, events)
                    .ok());
    json body = json::parse(fake->requests().back().body);
    EXPECT_EQ(body["model"], row.model);
    EXPECT_EQ(body.contains("reasoning_effort"), row.sent);
    if (row.sent) {
      EXPECT_EQ(body["reasoning_effort"], row.effort);
    }
  }
}

// An error answer → the chat error it becomes.
struct ErrorRow {
  const char* label;
  const char* provider;
  FakeReply reply;
  const char* code;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> requested;
  std::string partialText = ""; // text that arrived before the failure
};

std::vector<ErrorRow> errorRows() {
  FakeAnswer hello;
  hello.text = {"Hello, ", "world"};
  const std::string openAiHello = testing::openAiStream(hello);
  const std::string anthropicHello = testing::anthropicStream(hello);
  const std::string geminiHello = testing::geminiStream(hello);
  auto json = [](int status, std::string body,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    return FakeReply{.status = status,
                     .contentType = "application/json",
                     .headers = std::move(headers),
                     .body = std::move(body)};
  };
  return {
      {"openai 429 naming limit and request", "openai",
       json(
           429,
           R"({"error":{"message":"Rate limit reached for gpt-5.4-mini in organization org-abc on tokens per min (TPM): Limit 30000, Used 25000, Requested 8000. Please try again in 6s.","type":"tokens","param":null,"code":"rate_limit_exceeded"}})"),
       "tokens_per_minute", 30000, 8000},
      {"openai 429 with the limit only in the headers", "openai",
       json(
           429,
           R"({"error":{"message":"Rate limit reached on tokens per min (TPM).","type":"tokens","code":"rate_limit_exceeded"}})",
           {{"x-ratelimit-limit-tokens", "200000"}, {"x-ratelimit-remaining-tokens", "0"}}),
       "tokens_per_minute", 200000, std::nullopt},
      {"openai 429 with no figures at all", "openai",
       json(429, R"({"error":{"message":"Too many tokens.","code":"rate_limit_exceeded"}})"),
       "tokens_per_minute", std::nullopt, std::nullopt},
      {"groq 413 request too large for its TPM", "groq",
       json(
           413,
           R"({"error":{"message":"Request too large for model `llama-3.1-8b-instant` in organization `org_01` service tier `on_demand` on tokens per minute (TPM): Limit 6000, Requested 12482, please reduce your message size and try again.","type":"tokens","code":"rate_limit_exceeded"}})"),
       "tokens_per_minute", 6000, 12482},
      {"anthropic 429 rate_limit_error", "anthropic",
       json(
           429,
           R"({"type":"error","error":{"type":"rate_limit_error","message":"This request would exceed the rate limit for your organization (8a1b) of 30,000 input tokens per minute. For details, refer to: https://docs.claude.com/en/api/rate-limits."}})",
           {{"anthropic-ratelimit-input-tokens-limit", "30000"}, {"retry-after", "12"}}),
       "tokens_per_minute", 30000, std::nullopt},
      {"gemini 429 RESOURCE_EXHAUSTED with a token quota", "gemini",
       json(
           429,
           R"({"error":{"code":429,"message":"You exceeded your current quota, please check your plan and billing details.","status":"RESOURCE_EXHAUSTED","details":[{"@type":"type.googleapis.com/google.rpc.QuotaFailure","violations":[{"quotaMetric":"generativelanguage.googleapis.com/generate_content_free_tier_input_token_count","quotaId":"GenerateContentInputTokensPerModelPerMinute-FreeTier","quotaDimensions":{"model":"gemini-2.5-flash","location":"global"},"quotaValue":"250000"}]},{"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":"20s"}]}})"),
       "tokens_per_minute", 250000, std::nullopt},
      {"openai 429 requests per minute", "openai",
       json(
           429,
           R"({"error":{"message":"Rate limit reached for gpt-5.4-mini on requests per min (RPM): Limit 3, Used 3, Requested 1.","type":"requests","code":"rate_limit_exceeded"}})"),
       "requests_per_minute", std::nullopt, std::nullopt},
      {"openai 429 insufficient_quota", "openai",
       json(
           429,
           R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details.","type":"insufficient_quota","param":null,"code":"insufficient_quota"}})"),
       "insufficient_quota", std::nullopt, std::nullopt},
      {"openai context_length_exceeded", "openai",
       json(
           400,
           R"({"error":{"message":"This model's maximum context length is 128000 tokens. However, your messages resulted in 130211 tokens. Please reduce the length of the messages.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})"),
       "context_window", 128000, 130211},
      {"anthropic prompt is too long", "anthropic",
       json(
           400,
           R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 210000 tokens > 200000 maximum"}})"),
       "context_window", 200000, 210000},
      {"gemini input token count", "gemini",
       json(
           400,
           R"({"error":{"code":400,"message":"The input token count (1200000) exceeds the maximum number of tokens allowed (1048576).","status":"INVALID_ARGUMENT"}})"),
       "context_window", 1048576, 1200000},
      {"openai 401 echoing a masked key", "openai",
       json(
           401,
           std::string(
               R"({"error":{"message":"Incorrect API key provided: sk-test-***************2c7e1b. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","code":"invalid_api_key"}})")),
       "invalid_key", std::nullopt, std::nullopt},
      {"anthropic 401 echoing the whole key", "anthropic",
       json(
           401,
           std::string(
               R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key )") +
               kKey + R"("}})"),
       "invalid_key", std::nullopt, std::nullopt},
      {"500 with a JSON error", "gemini",
       json(
           500,
           R"({"error":{"code":500,"message":"Internal error encountered.","status":"INTERNAL"}})"),
       "provider_error", std::nullopt, std::nullopt},
      {"502 HTML page",
       "openai",
       {.status = 502,
        .contentType = "text/html",
        .body = "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>"},
       "html_answer",
       std::nullopt,
       std::nullopt},
      {"200 HTML page (a captive portal)",
       "anthropic",
       {.status = 200,
        .contentType = "text/html; charset=utf-8",
        .body = "<!doctype html><title>Sign in to Wi-Fi</title>"},
       "html_answer",
       std::nullopt,
       std::nullopt},
      {"200 with an empty body",
       "gemini",
       {.status = 200, .body = ""},
       "empty_answer",
       std::nullopt,
       std::nullopt},
      {"200 with garbage",
       "openai",
       {.status = 200, .body = "\x01\x02 this is not a stream at all"},
       "bad_answer",
       std::nullopt,
       std::nullopt},
      {"200 with a JSON error instead of a stream",
       "gemini",
       {.status = 200,
        .contentType = "application/json",
        .body =
            R"([{"error":{"code":429,"message":"Resource has been exhausted (e.g. check quota).","status":"RESOURCE_EXHAUSTED"}}])"},
       "tokens_per_minute",
       std::nullopt,
       std::nullopt},
      {"data that is not JSON",
       "openai",
       {.body = "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\ndata: {nope\n\n"},
       "bad_answer",
       std::nullopt,
       std::nullopt,
       "Hi"},
      {"anthropic members of the wrong type",
       "anthropic",
       {.body =
            "event: message_start\ndata: {\"type\":\"message_start\",\"message\":\"what\"}\n\n"},
       "bad_answer",
       std::nullopt,
       std::nullopt},
      {"anthropic error event mid-stream",
       "anthropic",
       {.body = anthropicHello.substr(0, anthropicHello.find("event: content_block_stop")) +
                "event: error\ndata: "
                "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":"
                "\"Overloaded\"}}\n\n"},
       "provider_error",
       std::nullopt,
       std::nullopt,
       "Hello, world"},
      {"openai error chunk mid-stream",
       "openai",
       {.body = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hel\"}}]}\n\ndata: "
                "{\"error\":{\"message\":\"The server had an error while processing your "
                "request.\",\"type\":\"server_error\"}}\n\n"},
       "provider_error",
       std::nullopt,
       std::nullopt,
       "Hel"},
      {"openai connection drops mid-stream",
       "openai",
       {.body = openAiHello,
        .splitEvery = 16,
        .disconnectAfter = openAiHello.find("\n\n", openAiHello.find("world")) + 2},
       "disconnected",
       std::nullopt,
       std::nullopt,
       "Hello, world"},
      {"anthropic connection drops mid-stream",
       "anthropic",
       {.body = anthropicHello,
        .splitEvery = 16,
        .disconnectAfter = anthropicHello.find("message_delta")},
       "disconnected",
       std::nullopt,
       std::nullopt,
       "Hello, world"},
      {"gemini connection drops mid-stream",
       "gemini",
       {.body = geminiHello, .splitEvery = 16, .disconnectAfter = geminiHello.find("world") + 20},
       "disconnected",
       std::nullopt,
       std::nullopt,
       "Hello, "},
      {"openai stream ends cleanly without a finish",
       "openai",
       {.body = openAiHello.substr(0, openAiHello.find("data: ", openAiHello.find("world")))},
       "disconnected",
       std::nullopt,
       std::nullopt,
       "Hello, world"},
      {"anthropic stream ends cleanly before message_stop",
       "anthropic",
       {.body = anthropicHello.substr(0, anthropicHello.find("event: message_delta"))},
       "disconnected",
       std::nullopt,
       std::nullopt,
       "Hello, world"},
  };
}

TEST_F(Providers, ErrorAnswersBecomeChatErrorsWithoutTheKey) {
  for (const ErrorRow& row : errorRows()) {
    SCOPED_TRACE(row.label);
    fake->enqueue(row.reply);
    Recorder events;
    Result<FinishReason> done = modelFor(row.provider)->step(simpleRequest(), events);
    ASSERT_FALSE(done.ok());
    const std::string& message = done.error().message;
    ASSERT_TRUE(message.starts_with(kChatErrorPrefix)) << message;
    Result<json> detail = parseJson(std::string_view(message).substr(kChatErrorPrefix.size()));
    ASSERT_TRUE(detail.ok()) << message;
    EXPECT_EQ((*detail)["code"], row.code) << message;
    EXPECT_EQ((*detail)["provider"], std::string(providerDisplayName(row.provider)));
    EXPECT_FALSE((*detail)["fallback"].get<std::string>().empty());
    EXPECT_EQ(detail->contains("limit") ? std::optional((*detail)["limit"].get<std::int64_t>())
                                        : std::nullopt,
              row.limit)
        << message;
    EXPECT_EQ(detail->contains("requested")
                  ? std::optional((*detail)["requested"].get<std::int64_t>())
                  : std::nullopt,
              row.requested)
        << message;
    EXPECT_EQ(message.find(kKey), std::string::npos) << message;
    EXPECT_EQ(message.find("2c7e1b"), std::string::npos) << "not even a masked echo: " << message;
    EXPECT_EQ(events.text_, row.partialText);
  }
}

TEST_F(Providers, CancellingStopsTheStepAndClosesTheUpstreamRequest) {
  for (const Family& f : families()) {
    SCOPED_TRACE(f.label);
    FakeAnswer answer;
    answer.text = {"First words"};
    std::string body = f.render(answer);
    // Everything up to and including the first text event, then silence on an open stream.
    std::size_t firstText = body.find("First words");
    std::size_t eventEnd = body.find("\n\n", firstText);
    if (body.find("\r\n\r\n", firstText) < eventEnd)
      eventEnd = body.find("\r\n\r\n", firstText) + 2;
    fake->enqueue({.body = body.substr(0, eventEnd + 2), .splitEvery = 8, .holdOpen = true});
    Recorder events;
    events.cancelOnText = true;
    Result<FinishReason> done = modelFor(f.provider)->step(simpleRequest(), events);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().kind, ErrorKind::Cancelled) << done.error().message;
    EXPECT_EQ(events.text_, "First words");
    EXPECT_TRUE(fake->waitClientGone()) << "the provider's stream was left open";
    fake = std::make_unique<FakeProviderServer>();
  }
}

TEST_F(Providers, FailuresBeforeAnyAnswer) {
  Recorder events;
  // No key: refused without calling the provider.
  Result<FinishReason> noKey = modelFor("openai", "   ")->step(simpleRequest(), events);
  ASSERT_FALSE(noKey.ok());
  EXPECT_NE(noKey.error().message.find("\"code\":\"invalid_key\""), std::string::npos)
      << noKey.error().message;
  EXPECT_TRUE(fake->requests().empty());

  Result<FinishReason> unknown =
      makeProviderModel({"mistral", "m", kKey, std::nullopt}, {})->step(simpleRequest(), events);
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().message.find("\"code\":\"unknown_provider\""), std::string::npos);

  // A model code that would change the Gemini path is refused, not sent.
  ProviderEndpoints endpoints;
  endpoints.baseUrls["gemini"] = fake->baseUrl();
  Result<FinishReason> badModel =
      makeProviderModel({"gemini", "../files/x?alt=json", kKey, std::nullopt}, endpoints)
          ->step(simpleRequest(), events);
  ASSERT_FALSE(badModel.ok());
  EXPECT_NE(badModel.error().message.find("\"code\":\"invalid_request\""), std::string::npos);
  EXPECT_TRUE(fake->requests().empty());

  // Nobody listening: offline, naming the provider.
  std::string closed = fake->baseUrl();
  fake = std::make_unique<FakeProviderServer>();
  endpoints.baseUrls["anthropic"] = closed;
  Result<FinishReason> offline =
      makeProviderModel({"anthropic", "claude-haiku-4-5", kKey, std::nullopt}, endpoints)
          ->step(simpleRequest(), events);
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error().kind, ErrorKind::Offline);
  EXPECT_NE(offline.error().message.find("\"code\":\"offline\""), std::string::npos)
      << offline.error().message;
  EXPECT_NE(offline.error().message.find("Anthropic"), std::string::npos);
}

TEST(ProviderCatalogue, DefaultsAreTheProvidersOwnHttpsAddresses) {
  ProviderEndpoints endpoints;
  for (const char* code :
       {"openai", "anthropic", "gemini", "deepseek", "groq", "xai", "moonshot"}) {
    EXPECT_TRUE(endpoints.baseUrl(code).starts_with("https://")) << code;
    EXPECT_FALSE(providerDisplayName(code).empty()) << code;
    EXPECT_FALSE(providerDefaultModel(code).empty()) << code;
  }
  EXPECT_EQ(endpoints.baseUrl("nope"), "");
}

TEST(RedactKey, TakesOutTheKeyAndMaskedEchoesOfIt) {
  EXPECT_EQ(redactKey("bad key sk-abc123 here", "sk-abc123"), "bad key [redacted] here");
  EXPECT_EQ(redactKey("provided: sk-proj-****wxyz.", "other"), "provided: [redacted]");
  EXPECT_EQ(redactKey("limit 30,000 tokens (TPM)", "sk-live-1234"), "limit 30,000 tokens (TPM)");
  std::string longText(2000, 'a');
  EXPECT_LE(redactKey(longText, "").size(), kMaxDetailBytes + 3);
}

} // namespace
} // namespace wrendle::service::chat::providers
