// The chat instance over the real transport (the service client) and a fake HTTP port that
// streams its answers piece by piece on the fake clock.
#include "base/runtime/manual_loop.hpp"
#include "client/chat/chat.hpp"
#include "client/chat/chat_test_support.hpp"
#include "client/service/service_client.hpp"

#include <deque>
#include <gtest/gtest.h>

namespace wrendle::client::chat {
namespace {

using nlohmann::json;
using runtime::Millis;
using testing::Answer;
using testing::events;
using testing::StreamingHttp;

struct ChatFixture {
  ChatFixture() {
    api.setTokenProvider([]() -> runtime::Task<std::optional<std::string>> {
      co_return std::optional<std::string>("tok");
    });
    chat.setStandingFields(standing);
  }

  static std::string nextId() {
    static int n = 0;
    return "id-" + std::to_string(++n);
  }
  json body(std::size_t request) const { return json::parse(http.requests.at(request).body); }
  // Runs until nothing is left to do, moving the clock.
  void settle() {
    for (int i = 0; i < 1000 && (loop.runUntilIdle() > 0 || loop.advanceToNextTimer()); ++i) {
    }
  }

  runtime::ManualLoop loop;
  StreamingHttp http{loop};
  service::ServiceClient api{loop, http, "https://service.example"};
  ServiceChatTransport transport{api};
  StandingFields standing = [] {
    StandingFields s;
    s.projectId = "p1";
    return s;
  }();
  std::vector<json> data;
  std::vector<ChatFinish> finishes;
  std::vector<std::string> statuses; // every status shown, in order, repeats dropped
  ChatInstance chat{transport,
                    {},
                    {[this](const json& part) { data.push_back(part); },
                     [this](const ChatFinish& f) { finishes.push_back(f); },
                     [this](bool) {
                       const std::string now = statusName(chat.status());
                       if (statuses.empty() || statuses.back() != now) {
                         statuses.push_back(now);
                       }
                     }},
                    [] { return nextId(); }};
};

const std::vector<json> kTextAnswer = {
    {{"type", "start"}, {"messageId", "msg-1"}},
    {{"type", "start-step"}},
    {{"type", "text-start"}, {"id", "t1"}},
    {{"type", "text-delta"}, {"id", "t1"}, {"delta", "Your project has "}},
    {{"type", "text-delta"}, {"id", "t1"}, {"delta", "12 chapters."}},
    {{"type", "text-end"}, {"id", "t1"}},
    {{"type", "finish-step"}},
    {{"type", "finish"}, {"finishReason", "stop"}},
};

TEST(ChatInstance, SendsATurnOverTheServiceAndStreamsTheAnswerIntoTheList) {
  ChatFixture f;
  f.http.answers.push_back(events(kTextAnswer));
  ASSERT_TRUE(f.chat.sendMessage("How many chapters?", json{{"selectedText", "a line"}}).ok());
  EXPECT_EQ(f.chat.status(), ChatStatus::Submitted);
  f.settle();

  ASSERT_EQ(f.http.requests.size(), 1u);
  const ports::HttpRequest& sent = f.http.requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://service.example/api/v1/wrendle/basic-chat");
  EXPECT_EQ(sent.headers, (ports::HeaderList{{"Content-Type", "application/json"},
                                             {"Authorization", "Bearer tok"}}));
  const json body = f.body(0);
  EXPECT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  EXPECT_EQ(body["messages"][0]["parts"],
            json::parse(R"([{"type":"text","text":"How many chapters?"}])"));
  EXPECT_EQ(body["projectId"], "p1");
  EXPECT_EQ(body["selectedText"], "a line");

  EXPECT_EQ(f.statuses, (std::vector<std::string>{"submitted", "streaming", "ready"}));
  ASSERT_EQ(f.chat.messages().size(), 2u);
  const ChatMessage& answer = f.chat.messages()[1];
  EXPECT_EQ(answer.id, "msg-1");
  EXPECT_EQ(
      answer.parts.back(),
      json::parse(R"({"type":"text","text":"Your project has 12 chapters.","state":"done"})"));
  ASSERT_EQ(f.finishes.size(), 1u);
  EXPECT_EQ(f.finishes[0].message, answer);
  EXPECT_FALSE(f.finishes[0].isAbort || f.finishes[0].isDisconnect || f.finishes[0].isError);
  EXPECT_EQ(f.finishes[0].finishReason, "stop");
}

TEST(ChatInstance, FailuresEndInErrorAndOnlyTransportLossIsADisconnection) {
  struct Row {
    const char* label;
    Result<Answer> answer;
    std::string error;
    bool disconnect;
    std::string partialText; // the text on the list afterwards ("" for no answer message)
  };
  const std::string structured = R"(wrendle-chat-error:{"code":"context_window","model":"m"})";
  Answer refused{502, {{0, structured}}, std::nullopt};
  Answer refusedEmpty{500, {}, std::nullopt};
  Answer empty{200, {}, std::nullopt};
  Answer dropped = events({kTextAnswer[0], kTextAnswer[2], kTextAnswer[3]});
  dropped.pieces.pop_back(); // no [DONE]
  Answer timedOut = dropped;
  dropped.failure = Error::offline("the connection was dropped");
  timedOut.failure = Error::timeout("low speed limit");
  Answer broken = dropped;
  broken.failure = Error{ErrorKind::Http, "malformed chunked encoding", 0};
  Answer streamError =
      events({kTextAnswer[2], {{"type", "error"}, {"errorText", "network glitch upstream"}}});
  Answer outOfOrder = events({{{"type", "text-delta"}, {"id", "t9"}, {"delta", "x"}}});
  const std::vector<Row> rows = {
      {"a refusal fails with its body", refused, structured, false, ""},
      {"a refusal without a body names the status", refusedEmpty, "The service answered 500.",
       false, ""},
      {"a success without a body", empty, "The response body is empty.", false, ""},
      {"no connection", Error::offline("could not connect"), "could not connect", true, ""},
      {"dropped mid-stream keeps the partial text", dropped, "the connection was dropped", true,
       "Your project has "},
      {"a transport time-out", timedOut, "low speed limit", true, "Your project has "},
      {"a protocol error is no disconnection", broken, "malformed chunked encoding", false,
       "Your project has "},
      {"words in a message decide nothing", streamError, "network glitch upstream", false, ""},
      {"an out-of-order event", outOfOrder,
       "The stream sent \"text-delta\" for the text part \"t9\", which is not open: a "
       "\"text-start\" "
       "with that id must come first.",
       false, ""},
  };
  for (const Row& row : rows) {
    ChatFixture f;
    f.http.answers.push_back(row.answer);
    ASSERT_TRUE(f.chat.sendMessage("q", json::object()).ok());
    f.settle();
    EXPECT_EQ(f.chat.status(), ChatStatus::Error) << row.label;
    EXPECT_EQ(f.chat.error(), row.error) << row.label;
    ASSERT_EQ(f.finishes.size(), 1u) << row.label;
    EXPECT_TRUE(f.finishes[0].isError) << row.label;
    EXPECT_FALSE(f.finishes[0].isAbort) << row.label;
    EXPECT_EQ(f.finishes[0].isDisconnect, row.disconnect) << row.label;
    const auto& list = f.chat.messages();
    const std::string shown =
        list.size() == 2 && !list[1].parts.empty() ? list[1].parts.back().value("text", "") : "";
    EXPECT_EQ(shown, row.partialText) << row.label;
    EXPECT_EQ(f.http.requests.size(), 1u) << row.label;
    // The next turn clears the error and resends everything.
    f.chat.clearError();
    EXPECT_EQ(f.chat.status(), ChatStatus::Ready) << row.label;
    EXPECT_EQ(f.chat.error(), std::nullopt) << row.label;
  }
}

TEST(ChatInstance, StopKeepsThePartialTextAndEndsReady) {
  ChatFixture f;
  f.http.answers.push_back(events(kTextAnswer, 100));
  ASSERT_TRUE(f.chat.sendMessage("q", json::object()).ok());
  f.loop.runUntilIdle();
  f.loop.advance(Millis(5 + 4 * 100)); // the head, then start … the first delta
  f.loop.runUntilIdle();
  ASSERT_EQ(f.chat.status(), ChatStatus::Streaming);
  EXPECT_TRUE(f.chat.sendMessage("another", json::object()).error().kind == ErrorKind::Invalid);
  f.chat.stop();
  f.settle();
  EXPECT_EQ(f.chat.status(), ChatStatus::Ready);
  EXPECT_EQ(f.chat.error(), std::nullopt);
  ASSERT_EQ(f.chat.messages().size(), 2u);
  EXPECT_EQ(f.chat.messages()[1].parts.back()["text"], "Your project has ");
  ASSERT_EQ(f.finishes.size(), 1u);
  EXPECT_TRUE(f.finishes[0].isAbort);
  EXPECT_FALSE(f.finishes[0].isError);
  EXPECT_EQ(f.http.requests.size(), 1u);
}

TEST(ChatInstance, StopBeforeTheAnswerArrives) {
  ChatFixture f;
  f.http.answers.push_back(events(kTextAnswer));
  ASSERT_TRUE(f.chat.sendMessage("q", json::object()).ok());
  f.loop.runUntilIdle();
  f.chat.stop();
  f.settle();
  EXPECT_EQ(f.chat.status(), ChatStatus::Ready);
  EXPECT_EQ(f.chat.messages().size(), 1u); // the user's question only
  ASSERT_EQ(f.finishes.size(), 1u);
  EXPECT_TRUE(f.finishes[0].isAbort);
}

json approvalRequest(const char* call, const char* approval, const char* doc) {
  return json::array(
      {{{"type", "tool-input-available"},
        {"toolCallId", call},
        {"toolName", "read_document"},
        {"input", {{"documentId", doc}}}},
       {{"type", "tool-approval-request"}, {"approvalId", approval}, {"toolCallId", call}}});
}

std::vector<json> twoApprovals() {
  std::vector<json> out = {{{"type", "start"}, {"messageId", "a1"}}, {{"type", "start-step"}}};
  for (const json& e : approvalRequest("c1", "ap1", "d1")) {
    out.push_back(e);
  }
  for (const json& e : approvalRequest("c2", "ap2", "d2")) {
    out.push_back(e);
  }
  out.push_back({{"type", "finish-step"}});
  out.push_back({{"type", "finish"}, {"finishReason", "tool-calls"}});
  return out;
}

const std::vector<json> kContinuation = {
    {{"type", "start"}, {"messageId", "a1"}},
    {{"type", "start-step"}},
    {{"type", "tool-output-available"}, {"toolCallId", "c1"}, {"output", {{"words", 9000}}}},
    {{"type", "tool-output-denied"}, {"toolCallId", "c2"}},
    {{"type", "text-start"}, {"id", "t1"}},
    {{"type", "text-delta"}, {"id", "t1"}, {"delta", "Read one of them."}},
    {{"type", "text-end"}, {"id", "t1"}},
    {{"type", "finish"}, {"finishReason", "stop"}},
};

TEST(ChatInstance, TwoApprovalsSendOneContinuationThatExtendsTheSameMessage) {
  ChatFixture f;
  f.http.answers.push_back(events(twoApprovals()));
  f.http.answers.push_back(events(kContinuation));
  ASSERT_TRUE(f.chat.sendMessage("Summarise the long chapters", json{{"selectedText", "s"}}).ok());
  f.settle();
  ASSERT_EQ(f.chat.messages().size(), 2u);
  EXPECT_EQ(f.chat.messages()[1].parts[1]["state"], "approval-requested");

  f.chat.respondToApproval("ap1", true);
  f.settle();
  EXPECT_EQ(f.http.requests.size(), 1u) << "one of two answered: nothing is sent";
  EXPECT_EQ(f.chat.messages()[1].parts[1]["approval"], (json{{"id", "ap1"}, {"approved", true}}));

  f.chat.respondToApproval("unknown", true);
  f.chat.respondToApproval("ap2", false);
  f.settle();
  ASSERT_EQ(f.http.requests.size(), 2u);
  const json continuation = f.body(1);
  EXPECT_EQ(continuation["messages"].size(), 2u) << "no new user message";
  EXPECT_EQ(continuation["messages"][1]["parts"][2]["state"], "approval-responded");
  EXPECT_EQ(continuation["messages"][1]["parts"][2]["approval"],
            (json{{"id", "ap2"}, {"approved", false}}));
  EXPECT_EQ(continuation["selectedText"], nullptr)
      << "a continuation after approvals gives no fields";

  ASSERT_EQ(f.chat.messages().size(), 2u);
  const ChatMessage& answer = f.chat.messages()[1];
  EXPECT_EQ(answer.id, "a1");
  EXPECT_EQ(answer.parts[1]["state"], "output-available");
  EXPECT_EQ(answer.parts[2]["state"], "output-denied");
  EXPECT_EQ(answer.parts.back()["text"], "Read one of them.");
  EXPECT_EQ(f.finishes.size(), 2u);
  EXPECT_EQ(f.chat.status(), ChatStatus::Ready);
  f.settle();
  EXPECT_EQ(f.http.requests.size(), 2u) << "the finished answer sends nothing more";
}

TEST(ChatInstance, AnApprovalAnsweredWhileStreamingContinuesWithTheSameTurnFields) {
  ChatFixture f;
  std::vector<json> first = {{{"type", "start"}, {"messageId", "a1"}}, {{"type", "start-step"}}};
  for (const json& e : approvalRequest("c1", "ap1", "d1")) {
    first.push_back(e);
  }
  first.push_back({{"type", "finish"}, {"finishReason", "tool-calls"}});
  f.http.answers.push_back(events(first, 100));
  f.http.answers.push_back(events(kContinuation));
  ASSERT_TRUE(f.chat.sendMessage("q", json{{"selectedText", "s"}}).ok());
  f.loop.runUntilIdle();
  f.loop.advance(Millis(5 + 4 * 100)); // up to the approval request
  f.loop.runUntilIdle();
  ASSERT_EQ(f.chat.messages().back().parts.back()["state"], "approval-requested");
  f.chat.respondToApproval("ap1", true);
  EXPECT_EQ(f.http.requests.size(), 1u) << "the running answer goes on";
  f.settle();
  ASSERT_EQ(f.http.requests.size(), 2u);
  EXPECT_EQ(f.body(1)["selectedText"], "s") << "the same turn's continuation";
  EXPECT_EQ(f.body(1)["messages"][1]["parts"][1]["state"], "approval-responded");
  EXPECT_EQ(f.chat.messages().size(), 2u);
}

TEST(ChatInstance, RegenerateReplacesTheLastAnswer) {
  ChatFixture f;
  f.http.answers.push_back(events(kTextAnswer));
  f.http.answers.push_back(events({{{"type", "start"}, {"messageId", "msg-2"}},
                                   {{"type", "text-start"}, {"id", "t"}},
                                   {{"type", "text-delta"}, {"id", "t"}, {"delta", "Twelve."}}}));
  ASSERT_TRUE(f.chat.sendMessage("q", json::object()).ok());
  f.settle();
  ASSERT_TRUE(f.chat.regenerate(json{{"retryVariation", true}}).ok());
  f.settle();
  ASSERT_EQ(f.http.requests.size(), 2u);
  const json body = f.body(1);
  EXPECT_EQ(body["messages"].size(), 1u) << "without the answer being replaced";
  EXPECT_EQ(body["retryVariation"], true);
  ASSERT_EQ(f.chat.messages().size(), 2u);
  EXPECT_EQ(f.chat.messages()[1].id, "msg-2");
}

TEST(ChatInstance, DataEventsReachOnDataAndTransientOnesAreNotStored) {
  ChatFixture f;
  f.http.answers.push_back(
      events({{{"type", "data-status"}, {"data", {{"text", "Reading"}}}, {"transient", true}},
              {{"type", "data-outline"}, {"id", "o"}, {"data", 1}},
              {{"type", "data-outline"}, {"id", "o"}, {"data", 2}}}));
  ASSERT_TRUE(f.chat.sendMessage("q", json::object()).ok());
  f.settle();
  ASSERT_EQ(f.data.size(), 3u);
  EXPECT_EQ(f.data[0]["type"], "data-status");
  ASSERT_EQ(f.chat.messages().size(), 2u);
  EXPECT_EQ(f.chat.messages()[1].parts,
            (std::vector<json>{{{"type", "data-outline"}, {"id", "o"}, {"data", 2}}}));
}

TEST(ChatInstance, SetMessagesReplacesTheList) {
  ChatFixture f;
  std::vector<ChatMessage> stored = {
      userMessage("u1", "hello"), ChatMessage{"a1", "assistant", {}, json{{"provider", "openai"}}}};
  f.chat.setMessages(stored);
  EXPECT_EQ(f.chat.messages(), stored);
  f.http.answers.push_back(events(kTextAnswer));
  ASSERT_TRUE(f.chat.sendMessage("more", json::object()).ok());
  f.settle();
  EXPECT_EQ(f.body(0)["messages"].size(), 3u);
  EXPECT_EQ(f.chat.messages().size(), 4u);
}

} // namespace
} // namespace wrendle::client::chat
