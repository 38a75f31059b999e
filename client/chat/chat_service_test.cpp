// The chat instance against the real service on loopback, through the shell's streaming HTTP
// client: a turn with the built-in assistant over a project with a short and a long document
// streams its tool calls, stops at the approval the long document's read asks for, and the
// answer to the approval sends the continuation that writes the text. Then the conversation the
// service kept, through the client's calls: listed, read, searched, renamed, branched, deleted.
#include "base/runtime/manual_loop.hpp"
#include "client/chat/chat.hpp"
#include "client/service/operations.hpp"
#include "client/service/service_client.hpp"
#include "service/testing/service_harness.hpp"
#include "shell/http/curl_http_client.hpp"
#include "shell/ports/adapters.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace wrendle::client::chat {
namespace {

using nlohmann::json;
using ::wrendle::service::testing::RunningService;
using ::wrendle::service::testing::SuiteService;
using ::wrendle::service::testing::TempDir;
namespace api = service::api;

// 2,400 words in 40 paragraphs: long enough that reading it asks the author first.
std::string longChapter() {
  std::string text;
  for (int p = 1; p <= 40; ++p) {
    text += "Paragraph " + std::to_string(p) + " tells how the keeper lit the lamp again.";
    for (int w = 0; w < 50; ++w) {
      text += " wave";
    }
    text += "\n";
  }
  return text;
}

class ChatServiceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { service_ = &suite_.start(); }
  static void TearDownTestSuite() { suite_.stop(); }

  // Each test signs in as an account of its own.
  void SetUp() override {
    static int accounts = 0;
    const std::string email = "keeper" + std::to_string(++accounts) + "@example.com";
    ASSERT_TRUE(service_->service().addAccount(email, "Keeper", "password-keeper"));
    auto client = service_->client();
    auto tokens = ::wrendle::service::testing::signIn(*client, email, "password-keeper");
    ASSERT_TRUE(tokens.ok()) << tokens.error().message;
    const std::string access = tokens->accessToken;
    client_.setTokenProvider([access]() -> runtime::Task<std::optional<std::string>> {
      co_return std::optional<std::string>(access);
    });
  }

  // A project of its own holding the short "Notes on the keeper" and the long "Chapter One";
  // the turns that follow are about it.
  void openProject(const std::string& name) {
    auto project = run(api::createProject(client_, name, "fiction", ""));
    ASSERT_TRUE(project.ok()) << project.error().message;
    projectId = *project;
    notes = document("Notes on the keeper", "The keeper keeps the lighthouse.");
    chapter = document("Chapter One", longChapter());
    StandingFields standing;
    standing.projectId = projectId;
    standing.language = "en";
    chat.setStandingFields(standing);
  }

  template <typename T> Result<T> run(runtime::Task<T> task) {
    return runtime::runSync(loop, std::move(task), std::chrono::milliseconds(30000));
  }
  std::string document(std::string title, std::string text) {
    auto id = run(api::createDocument(client_, projectId, std::nullopt, std::move(title)));
    EXPECT_TRUE(id.ok());
    if (!id.ok()) {
      return "";
    }
    auto saved = run(api::saveDocumentContent(client_, *id, {{"type", "doc"}}, text, {}));
    EXPECT_TRUE(saved.ok() && saved->ok);
    return *id;
  }
  // Runs the loop until the running request (and any continuation it sends) has ended; the
  // answer's bytes arrive from curl's thread as posts.
  void settle() {
    while (chat.running()) {
      if (loop.runUntilIdle() == 0) {
        ASSERT_TRUE(loop.waitForPost(std::chrono::seconds(30))) << "the answer stopped arriving";
      }
    }
    loop.runUntilIdle();
  }
  const json* part(const ChatMessage& message, const std::string& type) {
    auto at = std::find_if(message.parts.begin(), message.parts.end(),
                           [&type](const json& p) { return p.value("type", "") == type; });
    return at == message.parts.end() ? nullptr : &*at;
  }
  json get(const std::string& path) {
    auto answer = run(client_.get(path));
    EXPECT_TRUE(answer.ok()) << path << ": " << answer.error().message;
    return answer.ok() ? *answer : json();
  }
  json threads() { return get("/api/v1/wrendle/chat-threads?projectId=" + projectId)["threads"]; }

  runtime::ManualLoop loop{std::chrono::system_clock::now()};
  shell::http::CurlHttpClient curl;
  shell::ports::CurlHttpPort http{loop, curl};
  service::ServiceClient client_{loop, http, service_->origin()};
  ServiceChatTransport transport{client_};

  int nextId = 0;
  std::vector<ChatFinish> finishes;
  std::vector<json> dataParts;
  std::vector<std::string> statuses; // each status the instance reported, repeats folded
  std::map<std::string, std::set<std::string>> toolStates; // states seen per tool part type
  int streamedChanges = 0;
  ChatInstance chat{transport,
                    {},
                    {.onData = [this](const json& p) { dataParts.push_back(p); },
                     .onFinish = [this](const ChatFinish& f) { finishes.push_back(f); },
                     .onChange = [this](bool streamed) { observe(streamed); }},
                    [this] { return "m" + std::to_string(++nextId); }};
  std::string projectId, notes, chapter;

  static inline SuiteService suite_;
  static inline RunningService* service_ = nullptr;

private:
  void observe(bool streamed) {
    streamedChanges += streamed ? 1 : 0;
    const std::string status = statusName(chat.status());
    if (statuses.empty() || statuses.back() != status) {
      statuses.push_back(status);
    }
    if (chat.messages().empty()) {
      return;
    }
    for (const json& p : chat.messages().back().parts) {
      const std::string type = p.value("type", "");
      if (type.starts_with("tool-")) {
        toolStates[type].insert(p.value("state", ""));
      }
    }
  }
};

TEST_F(ChatServiceTest, ALongDocumentIsReadOnlyAfterTheAuthorAnswersTheApproval) {
  struct Row {
    const char* name;
    bool approved;
    const char* readState; // the read's part once the continuation has ended
    const char* says;      // in the answer's text
  };
  const Row rows[] = {
      {"approved", true, "output-available", "**Chapter One** has "},
      {"declined", false, "output-denied", "I did not read **Chapter One**"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    openProject(std::string("Harbour ") + row.name);
    chat.setMessages({});
    finishes.clear();
    statuses.clear();
    toolStates.clear();
    streamedChanges = 0;

    ASSERT_TRUE(chat.sendMessage("What happens in Chapter One?", nullptr).ok());
    settle();

    // The first answer: the map is read, then the read of the long document waits.
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_FALSE(finishes[0].isError) << chat.error().value_or("");
    EXPECT_EQ(finishes[0].finishReason, "tool-calls");
    EXPECT_EQ(chat.status(), ChatStatus::Ready);
    EXPECT_EQ(statuses, (std::vector<std::string>{"submitted", "streaming", "ready"}));
    EXPECT_GT(streamedChanges, 0);
    ASSERT_EQ(chat.messages().size(), 2u);
    const ChatMessage first = chat.messages()[1];
    EXPECT_EQ(first.role, "assistant");
    const json* list = part(first, "tool-list_documents");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->value("state", ""), "output-available");
    std::set<std::string> listed;
    for (const json& d : (*list)["output"]["documents"]) {
      listed.insert(d.value("title", ""));
    }
    EXPECT_TRUE(listed.contains("Chapter One") && listed.contains("Notes on the keeper"))
        << (*list)["output"].dump();
    const json* read = part(first, "tool-read_document");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->value("state", ""), "approval-requested");
    EXPECT_EQ((*read)["input"], (json{{"documentId", chapter}, {"title", "Chapter One"}}));
    EXPECT_EQ(part(first, "text"), nullptr) << "nothing is written before the read";
    EXPECT_TRUE(toolStates["tool-list_documents"].contains("input-available"))
        << "the call showed before its result";
    EXPECT_EQ(first.metadata.value_or(json())["usage"]["modelRole"], "wrendle");
    EXPECT_TRUE(std::any_of(dataParts.begin(), dataParts.end(), [](const json& p) {
      return p.value("type", "") == "data-status";
    })) << "the progress line reached onData";
    const std::string approvalId = (*read)["approval"]["id"];

    // The answer to the approval sends the continuation, which extends the same message.
    chat.respondToApproval(approvalId, row.approved);
    EXPECT_TRUE(chat.running()) << "the continuation goes out at once";
    settle();
    ASSERT_EQ(finishes.size(), 2u);
    EXPECT_FALSE(finishes[1].isError) << chat.error().value_or("");
    EXPECT_EQ(finishes[1].finishReason, "stop");
    ASSERT_EQ(chat.messages().size(), 2u);
    const ChatMessage& done = chat.messages()[1];
    EXPECT_EQ(done.id, first.id);
    const json* readDone = part(done, "tool-read_document");
    ASSERT_NE(readDone, nullptr);
    EXPECT_EQ(readDone->value("state", ""), row.readState);
    const json* text = part(done, "text");
    ASSERT_NE(text, nullptr);
    const std::string said = text->value("text", "");
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
    if (row.approved) {
      const std::int64_t words = (*readDone)["output"].value("words", std::int64_t{0});
      EXPECT_GT(words, 2000);
      EXPECT_NE(said.find("has " + std::to_string(words) + " words."), std::string::npos) << said;
      EXPECT_NE(said.find("Paragraph 1 tells how the keeper lit the lamp again."),
                std::string::npos)
          << "the opening is quoted: " << said;
    }

    // The service kept the answer as the client built it.
    const json stored = get("/api/v1/wrendle/chat-thread?projectId=" + projectId);
    ASSERT_EQ(stored["messages"].size(), 2u) << stored.dump();
    EXPECT_EQ(stored["messages"][1]["id"], done.id);
    const json& storedParts = stored["messages"][1]["parts"];
    ASSERT_FALSE(storedParts.empty());
    EXPECT_EQ(storedParts.back()["text"], said);
  }
}

TEST_F(ChatServiceTest, TheKeptConversationIsListedReadSearchedRenamedBranchedAndDeleted) {
  openProject("Harbour");
  ASSERT_TRUE(chat.sendMessage("How many documents are in the lighthouse project?", nullptr).ok());
  settle();
  ASSERT_EQ(finishes.size(), 1u);
  ASSERT_FALSE(finishes[0].isError) << chat.error().value_or("");
  ASSERT_EQ(chat.messages().size(), 2u);
  const std::string question = chat.messages()[0].id;
  const std::string answer = chat.messages()[1].id;
  EXPECT_EQ(finishes[0].finishReason, "stop") << "the map alone answers it";

  json list = threads();
  ASSERT_EQ(list.size(), 1u) << list.dump();
  const std::string threadId = list[0]["id"];
  EXPECT_EQ(list[0]["title"], "How many documents are in the lighthouse project?");
  EXPECT_EQ(list[0]["messageCount"], 2);

  const json one =
      get("/api/v1/wrendle/chat-thread?projectId=" + projectId + "&threadId=" + threadId);
  EXPECT_EQ(one["threadId"], threadId);
  ASSERT_EQ(one["messages"].size(), 2u);
  EXPECT_EQ(one["messages"][0]["id"], question);
  EXPECT_EQ(one["messages"][1]["id"], answer);

  struct Search {
    const char* q;
    std::size_t hits;
  };
  for (const Search& s : {Search{"lighthouse", 1}, Search{"zeppelin", 0}}) {
    const json found =
        get("/api/v1/wrendle/chat-search?projectId=" + projectId + "&q=" + s.q)["results"];
    ASSERT_EQ(found.size(), s.hits) << s.q << ": " << found.dump();
    if (s.hits > 0) {
      EXPECT_EQ(found[0]["threadId"], threadId);
      EXPECT_GE(found[0]["matchCount"].get<int>(), 1);
    }
  }

  ASSERT_TRUE(run(api::renameThread(client_, threadId, "Counting")).ok());
  list = threads();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "Counting");

  auto branched = run(api::branchThread(client_, threadId, question));
  ASSERT_TRUE(branched.ok()) << branched.error().message;
  ASSERT_TRUE(branched->has_value()) << "the service offers branching";
  const std::string branchId = **branched;
  EXPECT_NE(branchId, threadId);
  const json branch =
      get("/api/v1/wrendle/chat-thread?projectId=" + projectId + "&threadId=" + branchId);
  ASSERT_EQ(branch["messages"].size(), 1u) << "up to and with the question";
  EXPECT_EQ(branch["messages"][0]["id"], question);
  EXPECT_EQ(threads().size(), 2u);

  ASSERT_TRUE(run(api::deleteThread(client_, threadId)).ok());
  list = threads();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], branchId);
  auto gone = run(
      client_.get("/api/v1/wrendle/chat-thread?projectId=" + projectId + "&threadId=" + threadId));
  ASSERT_FALSE(gone.ok()) << gone->dump();
  EXPECT_EQ(gone.error().status, 404);
}

} // namespace
} // namespace wrendle::client::chat
