// The `chat` store: the throttle on the fake clock, its shape, and its intents through the core.
#include "base/runtime/manual_loop.hpp"
#include "client/chat/assistant_text.hpp"
#include "client/chat/chat_store.hpp"
#include "client/chat/chat_test_support.hpp"
#include "client/core_test_support.hpp"
#include "client/service/service_client.hpp"
#include "client/store/store_shape.hpp"

#include <gtest/gtest.h>

namespace wrendle::client::chat {
namespace {

using nlohmann::json;
using runtime::Millis;

struct FeatureFixture {
  FeatureFixture() {
    api.setTokenProvider([]() -> runtime::Task<std::optional<std::string>> {
      co_return std::optional<std::string>("tok");
    });
  }

  runtime::ManualLoop loop;
  testing::StreamingHttp http{loop};
  service::ServiceClient api{loop, http, "https://service.example"};
  ServiceChatTransport transport{api};
  ChatFeature feature{loop, transport, [] { return std::string("user-1"); }};
  // Every state shown to the page, with the fake clock's time.
  std::vector<std::pair<runtime::MonoTime, ChatState>> shown;
  store::LiveView<ChatState>::Connection connection = feature.view().connect(
      [this](const ChatState& state) { shown.emplace_back(loop.now(), state); });
};

TEST(ChatStore, AStreamingAnswerIsShownAtMostEvery40Ms) {
  FeatureFixture f;
  std::vector<json> chunks = {{{"type", "start"}, {"messageId", "a1"}},
                              {{"type", "text-start"}, {"id", "t"}}};
  for (int i = 0; i < 40; ++i) {
    chunks.push_back(
        {{"type", "text-delta"}, {"id", "t"}, {"delta", "w" + std::to_string(i) + " "}});
    if (i == 10) {
      chunks.push_back({{"type", "data-status"},
                        {"data", {{"text", "Reading Chapter 3"}}},
                        {"transient", true}});
    }
    if (i == 20) {
      chunks.push_back({{"type", "data-status"}, {"data", {{"text", "  "}}}, {"transient", true}});
    }
  }
  chunks.push_back({{"type", "text-end"}, {"id", "t"}});
  f.http.answers.push_back(testing::events(chunks, 3)); // an event every 3 ms
  ASSERT_TRUE(f.feature.send("Go", json::object()).ok());
  for (int i = 0; i < 100 && (f.loop.runUntilIdle() > 0 || f.loop.advanceToNextTimer()); ++i) {
  }
  ASSERT_GE(f.shown.size(), 4u);
  EXPECT_EQ(f.shown.front().second.status, ChatStatus::Submitted);
  EXPECT_EQ(f.shown.front().second.messages.size(), 1u) << "the question shows at once";
  std::size_t streamed = 0;
  for (std::size_t i = 1; i < f.shown.size(); ++i) {
    const ChatState& state = f.shown[i].second;
    if (state.status != ChatStatus::Streaming) {
      continue;
    }
    ++streamed;
    EXPECT_GE(f.shown[i].first - f.shown[i - 1].first, Millis(40)) << "publication " << i;
    ASSERT_TRUE(state.streaming.has_value());
    const json& part = state.streaming->parts.at(0);
    EXPECT_EQ(part["blocks"], assistantBlocks(part["text"].get<std::string>(), true));
    EXPECT_EQ(state.messages.size(), 1u) << "the streamed message stands apart";
  }
  // 43 events 3 ms apart last about 130 ms: a handful of publications, not 43.
  EXPECT_GE(streamed, 2u);
  EXPECT_LE(streamed, 5u);
  bool sawProgress = false;
  for (const auto& [when, state] : f.shown) {
    sawProgress = sawProgress || state.progress == "Reading Chapter 3";
    EXPECT_NE(state.progress, "  ") << "blank progress is ignored";
  }
  EXPECT_TRUE(sawProgress);
  const ChatState& last = f.shown.back().second;
  EXPECT_EQ(last.status, ChatStatus::Ready);
  EXPECT_EQ(last.progress, std::nullopt);
  EXPECT_FALSE(last.streaming.has_value());
  ASSERT_EQ(last.messages.size(), 2u);
  EXPECT_EQ(last.messages[1].parts[0]["state"], "done");
  EXPECT_TRUE(last.messages[1].parts[0]["text"].get<std::string>().ends_with("w39 "));
  // Text parts carry their blocks for the page, never in what goes back to the service.
  EXPECT_EQ(last.messages[1].parts[0]["blocks"],
            assistantBlocks(last.messages[1].parts[0]["text"].get<std::string>(), false));
  EXPECT_FALSE(f.feature.instance().messages()[1].parts[0].contains("blocks"));
  EXPECT_FALSE(last.messages[0].parts[0].contains("blocks")) << "the author's own text";
}

TEST(ChatStore, PublishesItsShape) {
  ChatState streaming;
  streaming.status = ChatStatus::Streaming;
  streaming.progress = "Reading Chapter 3";
  streaming.messages = {userMessage("u1", "How many chapters?")};
  streaming.streaming = ChatMessage{
      "a1",
      "assistant",
      {json{{"type", "step-start"}},
       json{{"type", "tool-read_document"},
            {"toolCallId", "c1"},
            {"state", "approval-requested"},
            {"input", {{"documentId", "d1"}, {"title", "Chapter 3"}}},
            {"approval", {{"id", "ap1"}}}},
       json{{"type", "text"}, {"text", "Your project has **12**"}, {"state", "streaming"}}},
      json{{"usage", {{"modelRole", "wrendle"}, {"costTier", "cheap"}}}}};
  ChatState failed;
  failed.status = ChatStatus::Error;
  failed.messages = streaming.messages;
  failed.error = describeChatError(
      R"(wrendle-chat-error:{"code":"tokens_per_minute","provider":"OpenAI","limit":30000,"requested":41250})");
  ChatState verbatim;
  verbatim.status = ChatStatus::Error;
  verbatim.error =
      describeChatError("Not signed in: /api/v1/wrendle/basic-chat needs a Wrendle session.");
  store::testing::expectStoreShape("chat", {{"empty", toJson(ChatState{})},
                                            {"streaming", toJson(streaming)},
                                            {"structured error", toJson(failed)},
                                            {"verbatim error", toJson(verbatim)}});
}

Result<json> intent(client::testing::CoreFixture& f, const std::string& name, json args) {
  return f.intent(name, std::move(args));
}

TEST(ChatStore, IntentsDriveTheChatThroughTheCore) {
  client::testing::CoreFixture f;
  f.core.pageLoaded();
  const auto callOk = [&f](const std::string& name, json args) {
    Result<json> answer = intent(f, name, std::move(args));
    EXPECT_TRUE(answer.ok()) << name << ": " << (answer.ok() ? "" : answer.error().message);
  };
  const auto chatStore = [&f] { return f.core.generation()->chat.state(); };
  EXPECT_EQ(chatStore().status, ChatStatus::Ready);

  struct Refusal {
    const char* intent;
    json args;
  };
  for (const Refusal& bad : std::vector<Refusal>{
           {"chat.send", json{{"gen", 1}}},
           {"chat.send", json{{"gen", 1}, {"text", "q"}, {"fields", {{"trigger", "x"}}}}},
           {"chat.respondToApproval", json{{"gen", 1}, {"approvalId", "a"}}},
           {"chat.setMessages",
            json{{"gen", 1}, {"messages", {{{"id", "m"}, {"role", "system"}}}}}},
           {"chat.regenerate", json{{"gen", 1}, {"fields", "x"}}}}) {
    Result<json> answer = intent(f, bad.intent, bad.args);
    EXPECT_FALSE(answer.ok()) << bad.intent << " " << bad.args.dump();
  }

  // Not signed in: the turn fails with the service client's sentence, shown verbatim.
  callOk("chat.send", json{{"gen", 1}, {"text", "How many chapters?"}, {"fields", nullptr}});
  f.loop.runUntilIdle();
  EXPECT_EQ(chatStore().status, ChatStatus::Error);
  ASSERT_TRUE(chatStore().error.has_value());
  EXPECT_EQ(chatStore().error->text, service::notSignedInMessage(std::string(kChatPath)));
  EXPECT_EQ(chatStore().messages.size(), 1u);

  callOk("chat.clearError", json{{"gen", 1}});
  EXPECT_EQ(chatStore().status, ChatStatus::Ready);
  callOk("chat.setMessages",
         json{{"gen", 1},
              {"messages",
               {{{"id", "u1"}, {"role", "user"}, {"parts", {{{"type", "text"}, {"text", "hi"}}}}},
                {{"id", "a1"},
                 {"role", "assistant"},
                 {"parts", json::array()},
                 {"metadata", nullptr}}}}});
  EXPECT_EQ(chatStore().messages.size(), 2u);
  callOk("chat.stop", json{{"gen", 1}});
  callOk("chat.respondToApproval", json{{"gen", 1}, {"approvalId", "none"}, {"approved", true}});
  EXPECT_EQ(chatStore().status, ChatStatus::Ready);
}

} // namespace
} // namespace wrendle::client::chat
