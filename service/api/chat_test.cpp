// The chat endpoints against the real service on loopback: built-in turns that use the project
// tools, wait for an approval and continue; malformed turns; provider turns through an injected
// model; a client that goes away; threads and usage.
#include "service/chat/model.hpp"
#include "service/testing/api_fixture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace wrendle::service::testing {
namespace {

using nlohmann::json;

// A turn's answer: its status, the chunks in order, and whether it ended with [DONE].
struct Stream {
  int status = 0;
  std::string text;
  std::vector<json> chunks;
  bool done = false;

  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& c : chunks)
      out.push_back(c.value("type", ""));
    return out;
  }
  // The types with each run of one kind of delta written once.
  std::vector<std::string> shape() const {
    std::vector<std::string> out;
    for (const auto& t : types())
      if (out.empty() || out.back() != t || t.find("-delta") == std::string::npos)
        out.push_back(t);
    return out;
  }
  std::vector<json> all(const std::string& type) const {
    std::vector<json> out;
    for (const auto& c : chunks)
      if (c.value("type", "") == type)
        out.push_back(c);
    return out;
  }
  std::string answerText() const {
    std::string out;
    for (const auto& c : all("text-delta"))
      out += c["delta"].get<std::string>();
    return out;
  }
  std::vector<std::string> toolsCalled() const {
    std::vector<std::string> out;
    for (const auto& c : all("tool-input-available"))
      out.push_back(c["toolName"]);
    return out;
  }
};

Stream readStream(const Answer& a) {
  Stream s{a.status, a.text, {}, false};
  size_t from = 0;
  while (from < a.text.size()) {
    size_t end = a.text.find("\n\n", from);
    if (end == std::string::npos)
      break;
    const std::string event = a.text.substr(from, end - from);
    from = end + 2;
    EXPECT_EQ(event.rfind("data: ", 0), 0u) << event;
    const std::string data = event.substr(6);
    if (data == "[DONE]") {
      s.done = true;
      continue;
    }
    EXPECT_FALSE(s.done) << "a chunk after [DONE]";
    s.chunks.push_back(json::parse(data));
  }
  EXPECT_EQ(from, a.text.size()) << "the stream ends inside an event";
  return s;
}

json userMessage(const std::string& id, const std::string& text) {
  return {{"id", id}, {"role", "user"}, {"parts", {{{"type", "text"}, {"text", text}}}}};
}

// A long chapter: an opening line, then 50 paragraphs of 52 words, each naming `name` once.
std::string longChapter(const std::string& name) {
  std::string text = "The storm reached the harbour at dawn.\n";
  for (int p = 0; p < 50; ++p) {
    text += name + " watched the boats from the pier.";
    for (int w = 0; w < 45; ++w)
      text += " wave";
    text += "\n";
  }
  return text; // 2607 words
}

class ChatApiTest : public ApiFixture {
protected:
  void SetUp() override {
    ApiFixture::SetUp();
    projectId_ = createProject("Harbour");
    longId_ = createNode(projectId_, nullptr, "Chapter One");
    shortId_ = createNode(projectId_, nullptr, "Notes on Marla");
    write(longId_, longChapter("Marla"));
    write(shortId_, "Marla keeps the lighthouse.\nShe never leaves the island.");
  }

  void write(const std::string& documentId, const std::string& text) {
    auto a = ada_->put("/api/v1/documents/" + documentId + "/content",
                       {{"contentJson", {{"type", "doc"}}},
                        {"contentText", text},
                        {"updatedAt", "1970-01-01T00:00:00.000Z"}});
    ASSERT_EQ(a.status, 200) << a.text;
    ASSERT_TRUE(a.json.value("ok", false)) << a.text;
  }

  json turnBody(json messages, json extra = json::object()) {
    json body{{"messages", std::move(messages)},
              {"projectId", projectId_},
              {"documentId", nullptr},
              {"threadId", nullptr},
              {"newThread", false},
              {"selectedText", nullptr},
              {"config", nullptr},
              {"researchConfig", nullptr},
              {"language", "en"},
              {"useWrendleRouter", false},
              {"confirmedContext", nullptr},
              {"scan", nullptr}};
    body.update(extra);
    return body;
  }

  Stream turn(const json& body, ApiSession* as = nullptr) {
    return readStream(
        (as ? as : ada_.get())->raw("POST", "/api/v1/wrendle/basic-chat", body.dump()));
  }

  json thread(const std::string& threadId = "") {
    auto a = ada_->get("/api/v1/wrendle/chat-thread?projectId=" + projectId_ +
                       (threadId.empty() ? "" : "&threadId=" + threadId));
    EXPECT_EQ(a.status, 200) << a.text;
    return a.json;
  }

  // The stored conversation with the waiting approval answered, as the client sends it back.
  json answered(json messages, bool approved) {
    for (auto& part : messages.back()["parts"])
      if (part.value("state", "") == "approval-requested") {
        part["state"] = "approval-responded";
        part["approval"]["approved"] = approved;
      }
    return messages;
  }

  std::string projectId_, longId_, shortId_;
};

INSTANTIATE_TEST_SUITE_P(Stores, ChatApiTest, kEveryStore, storeRowName);

TEST_P(ChatApiTest, ABuiltInTurnReadsALongDocumentAfterApproval) {
  Stream first = turn(turnBody({userMessage("u1", "What happens in Chapter One?")}));
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_TRUE(first.done);
  EXPECT_EQ(first.toolsCalled(), (std::vector<std::string>{"list_documents", "read_document"}));
  EXPECT_EQ(first.shape(), (std::vector<std::string>{"start",
                                                     "start-step",
                                                     "reasoning-start",
                                                     "reasoning-delta",
                                                     "reasoning-end",
                                                     "tool-input-start",
                                                     "tool-input-delta",
                                                     "tool-input-available",
                                                     "data-status",
                                                     "tool-output-available",
                                                     "finish-step",
                                                     "start-step",
                                                     "reasoning-start",
                                                     "reasoning-delta",
                                                     "reasoning-end",
                                                     "tool-input-start",
                                                     "tool-input-delta",
                                                     "tool-input-available",
                                                     "tool-approval-request",
                                                     "finish-step",
                                                     "message-metadata",
                                                     "finish"}));
  const json start = first.chunks.front();
  EXPECT_EQ(start["messageMetadata"]["usage"]["modelRole"], "wrendle");
  const json request = first.all("tool-approval-request").at(0);
  EXPECT_EQ(request["toolCallId"], first.all("tool-input-available").at(1)["toolCallId"]);
  EXPECT_EQ(first.all("tool-input-available").at(1)["input"],
            (json{{"documentId", longId_}, {"title", "Chapter One"}}));
  EXPECT_EQ(first.chunks.back(), (json{{"type", "finish"}, {"finishReason", "tool-calls"}}));
  EXPECT_TRUE(first.all("data-status").at(0)["transient"].get<bool>());
  EXPECT_EQ(first.answerText(), "");

  // The service kept the question and the waiting answer; the client sends them back answered.
  json stored = thread();
  ASSERT_EQ(stored["messages"].size(), 2u) << stored.dump();
  EXPECT_EQ(stored["title"], "What happens in Chapter One?");
  const std::string threadId = stored["threadId"];
  Stream second = turn(turnBody(answered(stored["messages"], true), {{"threadId", threadId}}));
  ASSERT_EQ(second.status, 200) << second.text;
  EXPECT_EQ(second.chunks.front()["messageId"], start["messageId"]) << "the same answer goes on";
  ASSERT_FALSE(second.all("tool-output-available").empty());
  const json read = second.all("tool-output-available").at(0);
  EXPECT_EQ(read["toolCallId"], request["toolCallId"]);
  EXPECT_EQ(read["output"]["words"], 2607);
  const std::string text = second.answerText();
  EXPECT_NE(text.find("**Chapter One** has 2607 words."), std::string::npos) << text;
  EXPECT_NE(text.find("> The storm reached the harbour at dawn."), std::string::npos) << text;
  EXPECT_NE(text.find("2. Marla watched the boats from the pier."), std::string::npos) << text;
  EXPECT_NE(text.find("…and 43 more paragraphs."), std::string::npos) << text;
  EXPECT_EQ(second.chunks.back(), (json{{"type", "finish"}, {"finishReason", "stop"}}));
  const json usage = second.all("message-metadata").at(0)["messageMetadata"]["usage"];
  EXPECT_EQ(usage["costTier"], "cheap");
  EXPECT_EQ(usage["modelRole"], "wrendle");
  EXPECT_EQ(usage["contextLabels"], (json{"Chapter One"}));

  // The continuation extended the stored answer in place.
  stored = thread(threadId);
  ASSERT_EQ(stored["messages"].size(), 2u);
  const json& parts = stored["messages"][1]["parts"];
  EXPECT_EQ(parts.back()["type"], "text");
  EXPECT_EQ(parts.back()["text"], text);
}

TEST_P(ChatApiTest, ADeclinedReadIsDeniedAndTheAnswerSaysSo) {
  turn(turnBody({userMessage("u1", "Summarise Chapter One")}));
  json stored = thread();
  Stream second =
      turn(turnBody(answered(stored["messages"], false), {{"threadId", stored["threadId"]}}));
  ASSERT_EQ(second.all("tool-output-denied").size(), 1u) << second.text;
  EXPECT_TRUE(second.all("tool-output-available").empty());
  EXPECT_NE(second.answerText().find("I did not read **Chapter One**"), std::string::npos)
      << second.answerText();
}

TEST_P(ChatApiTest, BuiltInAnswersFromTheToolsTheyRan) {
  struct Row {
    std::string question;
    std::vector<std::string> tools;
    std::vector<std::string> saying;
  };
  const std::vector<Row> rows = {
      {"Where does Marla appear?",
       {"list_documents", "search_project"},
       {"“Marla” occurs 51 times in 2 documents:", "- **Chapter One** (50): “",
        "- **Notes on Marla** (1): “Marla keeps the lighthouse."}},
      {"Find \"seagull\"", {"list_documents", "search_project"}, {"“seagull” does not occur"}},
      {"What is in this project?",
       {"list_documents"},
       {"This project has 3 documents (2616 words) and 4 folders:",
        "- **Notes on Marla**: 9 words"}},
      {"Tell me about Notes on Marla",
       {"list_documents", "read_document"},
       {"**Notes on Marla** has 9 words.", "1. Marla keeps the lighthouse.",
        "2. She never leaves the island."}},
      {"What does the brief say?", {"list_documents", "get_project_memory"}, {"no brief yet"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.question);
    Stream s = turn(turnBody({userMessage("u1", row.question)}, {{"newThread", true}}));
    ASSERT_EQ(s.status, 200) << s.text;
    EXPECT_EQ(s.toolsCalled(), row.tools);
    EXPECT_TRUE(s.all("tool-approval-request").empty());
    for (const auto& phrase : row.saying)
      EXPECT_NE(s.answerText().find(phrase), std::string::npos) << s.answerText();
  }
}

TEST_P(ChatApiTest, MalformedTurnsAreRefusedBeforeAnythingStreams) {
  const json user = json::array({userMessage("u1", "Hi")});
  struct Row {
    std::string label;
    std::string body;
    int status;
    std::string says;
  };
  const std::vector<Row> rows = {
      {"not JSON", "{\"messages\":", 400, "JSON object"},
      {"no messages", turnBody(json::array()).dump(), 400, "messages must be a non-empty list"},
      {"a bad role", turnBody({{{"id", "x"}, {"role", "robot"}, {"parts", json::array()}}}).dump(),
       400, "role must be user or assistant"},
      {"an unknown provider",
       turnBody(user, {{"config", {{"provider", "acme"}, {"apiKey", "k"}}}}).dump(), 400,
       "config.provider"},
      {"another account's project", turnBody(user).dump(), 404, ""},
      {"an unknown thread", turnBody(user, {{"threadId", "ct_nope"}}).dump(), 404,
       "No conversation"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto* as = row.label == "another account's project" ? bob_.get() : ada_.get();
    auto a = as->raw("POST", "/api/v1/wrendle/basic-chat", row.body);
    EXPECT_EQ(a.status, row.status) << a.text;
    EXPECT_NE(a.text.find(row.says), std::string::npos) << a.text;
    EXPECT_EQ(a.text.find("data:"), std::string::npos);
  }
  EXPECT_EQ(ada_->get("/api/v1/wrendle/chat-threads?projectId=" + projectId_).json["threads"],
            json::array())
      << "nothing was stored";
}

TEST_P(ChatApiTest, ThreadsAreListedSearchedRenamedBranchedAndDeleted) {
  turn(turnBody({userMessage("u1", "Where does Marla appear?")}));
  const json first = thread();
  clock_.advanceMs(1000);
  turn(turnBody({userMessage("v1", "What is in this project?")}, {{"newThread", true}}));
  const json second = thread();
  ASSERT_NE(first["threadId"], second["threadId"]) << "a new conversation is a new thread";

  auto list = ada_->get("/api/v1/wrendle/chat-threads?projectId=" + projectId_);
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.json["threads"].size(), 2u) << list.text;
  EXPECT_EQ(list.json["threads"][0]["id"], second["threadId"]) << "newest first";
  EXPECT_EQ(list.json["threads"][1]["title"], "Where does Marla appear?");
  EXPECT_EQ(list.json["threads"][1]["messageCount"], 2);

  // A turn without threadId and without newThread goes on in the current thread.
  json more = second["messages"];
  more.push_back(userMessage("v2", "And the lighthouse?"));
  turn(turnBody(more));
  EXPECT_EQ(thread()["messages"].size(), 4u);
  EXPECT_EQ(
      ada_->get("/api/v1/wrendle/chat-threads?projectId=" + projectId_).json["threads"].size(), 2u);

  auto search = ada_->get("/api/v1/wrendle/chat-search?projectId=" + projectId_ + "&q=lighthouse");
  ASSERT_EQ(search.status, 200);
  ASSERT_EQ(search.json["results"].size(), 2u) << search.text;
  const json hit = search.json["results"][0];
  EXPECT_EQ(hit["threadId"], second["threadId"]);
  EXPECT_EQ(hit["matchMessageId"], "v2");
  EXPECT_EQ(hit["snippet"], "And the lighthouse?");
  EXPECT_EQ(hit["matchCount"], 1);
  EXPECT_EQ(search.json["results"][1]["threadId"], first["threadId"])
      << "the first answer quotes the notes' passage";
  auto none = ada_->get("/api/v1/wrendle/chat-search?projectId=" + projectId_ + "&q=zeppelin");
  EXPECT_EQ(none.json["results"], json::array());

  const std::string firstId = first["threadId"];
  EXPECT_EQ(ada_->patch("/api/v1/ai/threads/" + firstId, {{"title", "  Marla  "}}).status, 200);
  EXPECT_EQ(thread(firstId)["title"], "Marla");
  EXPECT_EQ(ada_->patch("/api/v1/ai/threads/" + firstId, {{"title", " "}}).status, 400);
  EXPECT_EQ(bob_->patch("/api/v1/ai/threads/" + firstId, {{"title", "Mine"}}).status, 404);
  auto titleHit = ada_->get("/api/v1/wrendle/chat-search?projectId=" + projectId_ + "&q=marla");
  ASSERT_FALSE(titleHit.json["results"].empty());

  auto branch =
      ada_->post("/api/v1/ai/threads/branch", {{"threadId", firstId}, {"uptoMessageId", "u1"}});
  ASSERT_EQ(branch.status, 200) << branch.text;
  const std::string branchId = branch.json["threadId"];
  const json branched = thread(branchId);
  ASSERT_EQ(branched["messages"].size(), 1u);
  EXPECT_EQ(branched["messages"][0]["id"], "u1");
  EXPECT_EQ(branched["title"], "Marla");
  EXPECT_EQ(thread(firstId)["messages"].size(), 2u) << "the original is untouched";
  EXPECT_EQ(
      ada_->post("/api/v1/ai/threads/branch", {{"threadId", firstId}, {"uptoMessageId", "zz"}})
          .status,
      404);
  EXPECT_EQ(
      bob_->post("/api/v1/ai/threads/branch", {{"threadId", firstId}, {"uptoMessageId", "u1"}})
          .status,
      404);

  EXPECT_EQ(bob_->del("/api/v1/ai/threads/" + firstId).status, 404);
  EXPECT_EQ(ada_->del("/api/v1/ai/threads/" + firstId).status, 200);
  EXPECT_EQ(
      ada_->get("/api/v1/wrendle/chat-thread?projectId=" + projectId_ + "&threadId=" + firstId)
          .status,
      404);
  list = ada_->get("/api/v1/wrendle/chat-threads?projectId=" + projectId_);
  EXPECT_EQ(list.json["threads"].size(), 2u) << "the branch and the second thread remain";
  EXPECT_EQ(bob_->get("/api/v1/wrendle/chat-threads?projectId=" + projectId_).status, 404);
}

TEST_P(ChatApiTest, UsageCountsEveryTurnOfTheProject) {
  turn(turnBody({userMessage("u1", "What is in this project?")}));
  turn(turnBody({userMessage("u2", "Where does Marla appear?")}, {{"newThread", true}}));
  auto a = ada_->get("/api/v1/projects/" + projectId_ + "/usage");
  ASSERT_EQ(a.status, 200) << a.text;
  EXPECT_EQ(a.json["totals"]["requests"], 2);
  EXPECT_GT(a.json["totals"]["totalTokens"].get<int64_t>(), 0);
  EXPECT_EQ(a.json["totals"]["totalTokens"].get<int64_t>(),
            a.json["totals"]["inputTokens"].get<int64_t>() +
                a.json["totals"]["outputTokens"].get<int64_t>());
  for (const char* p : {"openai", "anthropic", "gemini", "deepseek", "groq", "xai", "moonshot"})
    EXPECT_EQ(a.json["byProvider"][p]["totalTokens"], 0) << p;
  ASSERT_EQ(a.json["recentEvents"].size(), 2u);
  EXPECT_EQ(a.json["recentEvents"][0]["provider"], "wrendle");
  EXPECT_EQ(a.json["recentEvents"][0]["feature"], "chat");
  EXPECT_TRUE(a.json["recentEvents"][0]["metadata"].contains("durationMs"));
  EXPECT_EQ(bob_->get("/api/v1/projects/" + projectId_ + "/usage").status, 404);
}

// A provider model that writes until the client goes away, and says whether it saw that.
struct EndlessModel final : chat::Model {
  explicit EndlessModel(std::atomic<int>& stopped) : stopped_(stopped) {}
  Result<chat::FinishReason> step(const chat::ModelRequest&, chat::ModelEvents& events) override {
    for (int i = 0; i < 2000; ++i) {
      if (events.cancelled()) {
        stopped_ = 1;
        return Error::cancelled();
      }
      events.text("more ");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopped_ = 2;
    return chat::FinishReason::Stop;
  }
  std::atomic<int>& stopped_;
};

// A provider model that answers one sentence with usage.
struct EchoModel final : chat::Model {
  Result<chat::FinishReason> step(const chat::ModelRequest& request,
                                  chat::ModelEvents& events) override {
    events.text("You said: " + request.messages.back().text);
    events.usage({5000, 200});
    return chat::FinishReason::Stop;
  }
};

class ChatProviderTest : public ApiFixture {
protected:
  ServiceConfig withModels() {
    ServiceConfig config = copyConfig();
    config.chatModels = [this](const chat::ProviderConfig& c) -> std::unique_ptr<chat::Model> {
      seenKeys_.push_back(c.apiKey);
      if (c.model == "endless")
        return std::make_unique<EndlessModel>(stopped_);
      return std::make_unique<EchoModel>();
    };
    return config;
  }
  json body(const std::string& model, const std::string& projectId) {
    return {{"messages", {userMessage("u1", "Hello there")}},
            {"projectId", projectId},
            {"config", {{"provider", "openai"}, {"model", model}, {"apiKey", "sk-secret-4711"}}}};
  }

  std::atomic<int> stopped_{0};
  std::vector<std::string> seenKeys_;
  TempDir otherDir_;
  RunningService withProviders_{copyOfTemplate(otherDir_), clock_, withModels()};
};

INSTANTIATE_TEST_SUITE_P(Stores, ChatProviderTest, kEveryStore, storeRowName);

TEST_P(ChatProviderTest, AProviderTurnUsesTheKeyForTheRequestOnly) {
  ApiSession ada(withProviders_.port(), ada_->token());
  auto project = ada.post("/api/v1/projects", {{"name", "P"}, {"kind", "fiction"}, {"brief", ""}});
  const std::string projectId = project.json["id"];
  Stream s =
      readStream(ada.raw("POST", "/api/v1/wrendle/basic-chat", body("echo", projectId).dump()));
  ASSERT_EQ(s.status, 200) << s.text;
  EXPECT_EQ(s.answerText(), "You said: Hello there");
  EXPECT_EQ(s.chunks.front()["messageMetadata"], (json{{"provider", "openai"}, {"model", "echo"}}));
  const json usage = s.all("message-metadata").at(0)["messageMetadata"]["usage"];
  EXPECT_EQ(usage["costTier"], "light");
  EXPECT_FALSE(usage.contains("modelRole"));
  EXPECT_EQ(seenKeys_, (std::vector<std::string>{"sk-secret-4711"}));

  auto stored = ada.get("/api/v1/wrendle/chat-thread?projectId=" + projectId);
  auto usageAnswer = ada.get("/api/v1/projects/" + projectId + "/usage");
  EXPECT_EQ(usageAnswer.json["byProvider"]["openai"]["totalTokens"], 5200);
  for (const auto* text : {&stored.text, &usageAnswer.text})
    EXPECT_EQ(text->find("sk-secret"), std::string::npos) << *text;
}

TEST_P(ChatProviderTest, AClientThatDisconnectsStopsTheEngine) {
  httplib::Client client("127.0.0.1", withProviders_.port());
  size_t received = 0;
  json welcome = body("endless", "");
  welcome["projectId"] = nullptr; // the welcome chat: nothing is stored
  httplib::Request req;
  req.method = "POST";
  req.path = "/api/v1/wrendle/basic-chat";
  req.headers = bearer(ada_->token());
  req.set_header("Content-Type", "application/json");
  req.body = welcome.dump();
  req.content_receiver = [&](const char*, size_t length, uint64_t, uint64_t) {
    received += length;
    return received < 200; // the client goes away after a few chunks
  };
  client.send(req);
  EXPECT_GT(received, 0u);
  for (int i = 0; i < 500 && stopped_ == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(stopped_, 1) << "the model saw the client go away and stopped";
}

} // namespace
} // namespace wrendle::service::testing
