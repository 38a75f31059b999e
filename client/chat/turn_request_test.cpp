#include "client/chat/turn_request.hpp"

#include <gtest/gtest.h>
#include <set>

namespace wrendle::client::chat {
namespace {

using nlohmann::json;

const std::vector<ChatMessage> kMessages = {userMessage("u1", "How many chapters?")};

std::string messagesJson() {
  return R"({"messages":[{"id":"u1","parts":[{"text":"How many chapters?","type":"text"}],"role":"user"}])";
}

TEST(TurnRequest, ComposesMessagesThenStandingFieldsThenTheTurnsOwn) {
  StandingFields standing;
  standing.projectId = "p1";
  standing.documentId = "d1";
  standing.config = json{{"provider", "openai"}};
  struct Row {
    const char* label;
    json turn;
    std::optional<json> research;
    std::string rest; // after `messages`
  };
  const std::vector<Row> rows = {
      {"a continuation gives no fields", json::object(), json(nullptr),
       R"(,"projectId":"p1","documentId":"d1","threadId":null,"newThread":false,"selectedText":null,)"
       R"("config":{"provider":"openai"},"researchConfig":null,"language":"auto","useWrendleRouter":false})"},
      {"turn fields win in place, new ones follow",
       json{{"selectedText", "a line"},
            {"language", "it"},
            {"scan", {{"documentId", "d1"}, {"prompt", "p"}}}},
       json(nullptr),
       R"(,"projectId":"p1","documentId":"d1","threadId":null,"newThread":false,"selectedText":"a line",)"
       R"("config":{"provider":"openai"},"researchConfig":null,"language":"it","useWrendleRouter":false,)"
       R"("scan":{"documentId":"d1","prompt":"p"}})"},
      {"retryVariation only when true; the welcome chat leaves researchConfig out",
       json{{"retryVariation", false}}, std::nullopt,
       R"(,"projectId":"p1","documentId":"d1","threadId":null,"newThread":false,"selectedText":null,)"
       R"("config":{"provider":"openai"},"language":"auto","useWrendleRouter":false})"},
      {"a regeneration", json{{"retryVariation", true}}, json(nullptr),
       R"(,"projectId":"p1","documentId":"d1","threadId":null,"newThread":false,"selectedText":null,)"
       R"("config":{"provider":"openai"},"researchConfig":null,"language":"auto","useWrendleRouter":false,)"
       R"("retryVariation":true})"},
  };
  for (const Row& row : rows) {
    standing.researchConfig = row.research;
    EXPECT_EQ(composeTurnBody(kMessages, standing, row.turn), messagesJson() + row.rest)
        << row.label;
  }
}

TEST(TurnRequest, TurnFieldsAreMembersOfTheBodyOnly) {
  EXPECT_EQ(turnFieldsFromJson(nullptr).value(), json::object());
  EXPECT_TRUE(turnFieldsFromJson(json{{"selectedText", "x"}, {"confirmedContext", nullptr}}).ok());
  for (const json& bad : {json{{"messages", json::array()}}, json{{"chatId", "c"}},
                          json{{"trigger", "submit"}}, json("text"), json::array()}) {
    Result<json> read = turnFieldsFromJson(bad);
    ASSERT_FALSE(read.ok()) << bad.dump();
    EXPECT_EQ(read.error().kind, ErrorKind::Invalid);
  }
}

TEST(MessageIds, SixteenAlphanumerics) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = randomMessageId();
    ASSERT_EQ(id.size(), 16u);
    for (char c : id) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Continuation, HoldsOnlyWhenEveryToolOfTheLastStepIsSettledAndOneWasApproved) {
  const auto tool = [](const char* state) {
    return json{{"type", "tool-read_document"}, {"toolCallId", state}, {"state", state}};
  };
  const json step = {{"type", "step-start"}};
  struct Row {
    const char* label;
    std::vector<json> parts;
    bool holds;
  };
  const std::vector<Row> rows = {
      {"one answered", {step, tool("approval-responded")}, true},
      {"one of two answered",
       {step, tool("approval-responded"), tool("approval-requested")},
       false},
      {"answered beside finished tools",
       {step, tool("output-available"), tool("approval-responded"), tool("output-error")},
       true},
      {"nothing answered", {step, tool("output-available")}, false},
      {"a tool still running", {step, tool("approval-responded"), tool("input-available")}, false},
      {"only the last step counts",
       {step, tool("approval-responded"), step, tool("output-available")},
       false},
      {"no step-start: every part counts", {tool("approval-responded")}, true},
      {"a denied tool does not settle",
       {step, tool("approval-responded"), tool("output-denied")},
       false},
  };
  for (const Row& row : rows) {
    std::vector<ChatMessage> messages = {userMessage("u", "q"),
                                         ChatMessage{"a", "assistant", row.parts, std::nullopt}};
    EXPECT_EQ(continuationHolds(messages), row.holds) << row.label;
  }
  EXPECT_FALSE(continuationHolds({userMessage("u", "q")}));
  EXPECT_FALSE(continuationHolds({}));
}

TEST(Metadata, MergesObjectsMemberByMemberAndReplacesEverythingElse) {
  json into = {{"usage", {{"contextLabels", {"a", "b"}}, {"inputTokens", 1}}}, {"provider", "x"}};
  mergeMetadata(into, json{{"usage", {{"contextLabels", {"c"}}, {"outputTokens", 2}}},
                           {"provider", nullptr}});
  EXPECT_EQ(into,
            (json{{"usage", {{"contextLabels", {"c"}}, {"inputTokens", 1}, {"outputTokens", 2}}},
                  {"provider", nullptr}}));
}

} // namespace
} // namespace wrendle::client::chat
