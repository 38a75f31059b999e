// The assistant's endpoints: chat turns answered as server-sent events, the conversations
// (threads) the turns are stored in, and the usage of the turns.
//
// A turn's answer is `text/event-stream`: one `data: <chunk JSON>\n\n` event per chunk, then
// `data: [DONE]\n\n`. The chunks come from the chat loop (chat/loop.hpp). A built-in turn that
// asks about a long document, in order:
//
// | # | request                          | chunks                                              |
// |---|----------------------------------|-----------------------------------------------------|
// | 1 | the author's question            | start {messageId, messageMetadata {provider         |
// |   |                                  | wrendle, model, usage.modelRole}}                   |
// |   | step 1                           | start-step, reasoning-start, reasoning-delta…,      |
// |   |                                  | reasoning-end, tool-input-start, tool-input-delta   |
// |   |                                  | ×2, tool-input-available (list_documents),          |
// |   |                                  | data-status (transient), tool-output-available,     |
// |   |                                  | finish-step                                         |
// |   | step 2                           | start-step, reasoning-start/delta…/end,             |
// |   |                                  | tool-input-start, tool-input-delta ×2,              |
// |   |                                  | tool-input-available (read_document),               |
// |   |                                  | tool-approval-request, finish-step                  |
// |   | end                              | message-metadata {usage, usedContext}, finish       |
// |   |                                  | {finishReason tool-calls}, [DONE]                   |
// | 2 | the continuation (the tool part  | start (same messageId), data-status,                |
// |   | `approval-responded`)            | tool-output-available (or tool-output-denied),      |
// |   |                                  | start-step, reasoning-*, text-start, text-delta…,   |
// |   |                                  | text-end, finish-step, message-metadata, finish     |
// |   |                                  | {stop}, [DONE]                                      |
//
// A turn with a project is stored: in `threadId`, else (without `newThread`) in the project's
// current thread, else in a new one titled after the first question; a usage event is recorded.
// Provider keys travel in the turn only: they are neither stored nor logged.
//
// | method and path                   | body / query            | answer                         |
// |-----------------------------------|-------------------------|--------------------------------|
// | POST /api/v1/wrendle/basic-chat   | a chat turn             | the event stream               |
// | GET /api/v1/wrendle/chat-threads  | projectId               | threads [{id, title,           |
// |                                   |                         | updatedAt, messageCount}]      |
// | GET /api/v1/wrendle/chat-thread   | projectId, threadId     | threadId, title, messages      |
// |                                   | (optional)              |                                |
// | GET /api/v1/wrendle/chat-search   | projectId, q            | results [{threadId, title,     |
// |                                   |                         | snippet, updatedAt,            |
// |                                   |                         | matchCount, matchMessageId}]   |
// | PATCH /api/v1/ai/threads/{id}     | title                   | {}                             |
// | DELETE /api/v1/ai/threads/{id}    |                         | {}                             |
// | POST /api/v1/ai/threads/branch    | threadId, uptoMessageId | threadId                       |
// | GET /api/v1/projects/{id}/usage   |                         | totals, byProvider,            |
// |                                   |                         | recentEvents                   |
#include "base/log.hpp"
#include "base/timestamp.hpp"
#include "service/api/api.hpp"
#include "service/api/limits.hpp"
#include "service/chat/builtin.hpp"
#include "service/chat/loop.hpp"
#include "service/chat/tools.hpp"
#include "service/chat/turn.hpp"

#include <memory>

namespace wrendle::service::api {
namespace {

using nlohmann::json;

constexpr size_t kMaxSearchResults = 50;
constexpr size_t kMaxRecentUsage = 50;
constexpr size_t kMaxThreadTitleBytes = 80;
inline constexpr const char* kCatalogue[] = {"openai", "anthropic", "gemini",  "deepseek",
                                             "groq",   "xai",       "moonshot"};

Result<std::string> queryId(const Call& call, const char* key) {
  const std::string value = call.req.get_param_value(key);
  if (value.empty() || value.size() > kMaxIdBytes)
    return Error::invalid(std::string(key) + " is required");
  return value;
}

std::string isoTime(int64_t ms) {
  return formatTimestamp(ms);
}

// The title of a new thread: the first line of the first question.
std::string threadTitle(const json& messages) {
  for (const auto& m : messages)
    if (m.value("role", "") == "user") {
      std::string text = trimmed(chat::messageText(m));
      text = trimmed(text.substr(0, text.find('\n')));
      if (text.size() > kMaxThreadTitleBytes) {
        size_t cut = kMaxThreadTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
          --cut;
        text = text.substr(0, cut) + "…";
      }
      if (!text.empty())
        return text;
    }
  return "New conversation";
}

// Writes chunks as server-sent events; a failed write means the client went away.
class SseSink final : public chat::ChunkSink {
public:
  explicit SseSink(httplib::DataSink& sink) : sink_(sink) {}
  void send(const json& chunk) override { write("data: " + chat::dumpJson(chunk) + "\n\n"); }
  void write(const std::string& event) {
    if (!broken_ && !sink_.write(event.data(), event.size()))
      broken_ = true;
  }
  bool cancelled() const override { return broken_ || (sink_.is_writable && !sink_.is_writable()); }

private:
  httplib::DataSink& sink_;
  bool broken_ = false;
};

// One turn from its checks to its storage.
class TurnJob {
public:
  TurnJob(ApiContext& context, std::string accountId, chat::ChatTurn turn,
          std::optional<std::string> threadId)
      : context_(context), accountId_(std::move(accountId)), turn_(std::move(turn)),
        threadId_(std::move(threadId)), startedAt_(context.clock.nowMs()) {}

  void run(httplib::DataSink& out) {
    SseSink sink(out);
    std::unique_ptr<chat::Model> model;
    chat::Answerer answerer{"wrendle", "wrendle-builtin", true};
    if (!turn_.config) {
      model = std::make_unique<chat::BuiltinModel>(turn_.documentId);
    } else {
      answerer = {turn_.config->provider, turn_.config->model, false};
      if (context_.chatModels)
        model = context_.chatModels(*turn_.config);
    }
    if (!model) {
      sink.send({{"type", "error"}, {"errorText", unavailable()}});
      sink.write("data: [DONE]\n\n");
      return;
    }
    std::optional<chat::ProjectTools> tools;
    if (turn_.projectId)
      tools.emplace(context_.store, accountId_, *turn_.projectId);
    chat::ModelRequest base;
    base.messages.push_back({"system", systemText(), {}, "", ""});
    if (tools)
      base.tools = chat::ProjectTools::definitions();
    base.model = answerer.model;
    if (turn_.config)
      base.reasoningEffort = turn_.config->reasoningEffort;
    const chat::TurnOutcome outcome =
        chat::runTurn(*model, base, tools ? &*tools : nullptr, turn_.messages, answerer, sink);
    sink.write("data: [DONE]\n\n");
    keep(outcome, answerer);
  }

private:
  std::string unavailable() const {
    json detail{
        {"code", "provider_unavailable"},
        {"provider", turn_.config->provider},
        {"model", turn_.config->model},
        {"fallback", "This service cannot call " + turn_.config->provider +
                         ". Remove the key in AI settings to use Wrendle's own assistant."}};
    return "wrendle-chat-error:" + chat::dumpJson(detail);
  }

  std::string systemText() const {
    std::string text =
        "You are Wrendle, the assistant of a writing application. Answer the author's questions "
        "about their project briefly and concretely, using the project tools to read what you "
        "need; quote passages with their document titles.";
    if (turn_.projectId)
      text += "\nProject id: " + *turn_.projectId;
    if (turn_.documentId)
      text += "\nDocument on screen: " + *turn_.documentId;
    if (turn_.selectedText)
      text += "\nSelected text:\n" + *turn_.selectedText;
    if (turn_.language != "auto")
      text += "\nAnswer in the language with code " + turn_.language + ".";
    return text;
  }

  // Stores the conversation and the turn's usage.
  void keep(const chat::TurnOutcome& outcome, const chat::Answerer& answerer) {
    ChatStore& chats = context_.store.chats();
    if (!turn_.projectId)
      return;
    json messages = turn_.messages;
    if (turn_.continues())
      messages.back() = outcome.message;
    else
      messages.push_back(outcome.message);
    const std::string text = chat::dumpJson(messages);
    const auto count = static_cast<int64_t>(messages.size());
    Result<void> saved;
    if (threadId_)
      saved = chats.saveThreadMessages(accountId_, *threadId_, text, count);
    else if (auto made = chats.createThread(accountId_, *turn_.projectId, threadTitle(messages),
                                            text, count);
             !made)
      saved = made.error();
    if (!saved)
      log::error("chat", "a turn was not stored: " + saved.error().message);
    json metadata{{"durationMs", context_.clock.nowMs() - startedAt_}};
    if (turn_.config && turn_.config->reasoningEffort)
      metadata["reasoningEffort"] = *turn_.config->reasoningEffort;
    UsageEventRecord usage{"",
                           *turn_.projectId,
                           "chat",
                           answerer.provider,
                           answerer.model,
                           outcome.usage.inputTokens,
                           outcome.usage.outputTokens,
                           0,
                           chat::dumpJson(metadata),
                           0};
    if (auto recorded = chats.recordUsage(accountId_, usage); !recorded)
      log::error("chat", "a turn's usage was not recorded: " + recorded.error().message);
  }

  ApiContext& context_;
  std::string accountId_;
  chat::ChatTurn turn_;
  std::optional<std::string> threadId_;
  int64_t startedAt_;
};

// Checks the turn's project and thread before anything streams.
Result<std::shared_ptr<TurnJob>> prepareTurn(ApiContext& context, const std::string& accountId,
                                             chat::ChatTurn turn) {
  std::optional<std::string> threadId;
  if (turn.projectId) {
    if (auto docs = context.store.documents().listDocuments(accountId, *turn.projectId); !docs)
      return docs.error();
    ChatStore& chats = context.store.chats();
    if (turn.threadId) {
      auto thread = chats.readThread(accountId, *turn.threadId);
      if (!thread)
        return thread.error();
      if (thread->projectId != *turn.projectId)
        return Error::invalid("threadId belongs to another project");
      threadId = thread->id;
    } else if (!turn.newThread) {
      auto current = chats.currentThread(accountId, *turn.projectId);
      if (!current)
        return current.error();
      if (*current)
        threadId = (*current)->id;
    }
  }
  return std::make_shared<TurnJob>(context, accountId, std::move(turn), std::move(threadId));
}

json threadSummary(const ChatThreadRecord& t) {
  return {{"id", t.id},
          {"title", t.title},
          {"updatedAt", isoTime(t.updatedAt)},
          {"messageCount", t.messageCount}};
}

// A thread's hit for a search: occurrences in its messages' texts, the first one's passage.
std::optional<json> searchHit(const ChatThreadRecord& t, const std::string& q) {
  const json messages = json::parse(t.messagesJson, nullptr, false);
  int64_t count = 0;
  json hit{
      {"threadId", t.id}, {"title", t.title}, {"snippet", ""}, {"updatedAt", isoTime(t.updatedAt)}};
  if (messages.is_array())
    for (const auto& m : messages) {
      const std::string text = chat::messageText(m);
      const auto at = chat::findAll(text, q);
      if (!at.empty() && count == 0) {
        hit["snippet"] = chat::passageAround(text, at.front(), q.size(), 60);
        hit["matchMessageId"] = m.value("id", "");
      }
      count += static_cast<int64_t>(at.size());
    }
  if (count == 0 && chat::findAll(t.title, q).empty())
    return std::nullopt;
  hit["matchCount"] = count;
  return hit;
}

json projectUsage(const std::vector<UsageEventRecord>& events) {
  json byProvider = json::object();
  for (const char* p : kCatalogue)
    byProvider[p] = {{"totalTokens", 0}, {"estimatedCostUsd", 0.0}, {"balance", nullptr}};
  int64_t input = 0, output = 0, micro = 0;
  json recent = json::array();
  for (const auto& e : events) {
    input += e.inputTokens;
    output += e.outputTokens;
    micro += e.costMicroUsd;
    const double cost = static_cast<double>(e.costMicroUsd) / 1e6;
    if (byProvider.contains(e.provider)) {
      auto& p = byProvider[e.provider];
      p["totalTokens"] = p["totalTokens"].get<int64_t>() + e.inputTokens + e.outputTokens;
      p["estimatedCostUsd"] = p["estimatedCostUsd"].get<double>() + cost;
    }
    if (recent.size() < kMaxRecentUsage)
      recent.push_back({{"id", e.id},
                        {"feature", e.feature},
                        {"provider", e.provider},
                        {"model", e.model},
                        {"inputTokens", e.inputTokens},
                        {"outputTokens", e.outputTokens},
                        {"totalTokens", e.inputTokens + e.outputTokens},
                        {"estimatedCostUsd", cost},
                        {"metadata", json::parse(e.metadataJson, nullptr, false)},
                        {"createdAt", isoTime(e.createdAt)}});
  }
  return {{"totals",
           {{"requests", events.size()},
            {"totalTokens", input + output},
            {"inputTokens", input},
            {"outputTokens", output},
            {"estimatedCostUsd", static_cast<double>(micro) / 1e6}}},
          {"byProvider", std::move(byProvider)},
          {"recentEvents", std::move(recent)}};
}

Answer jsonAnswer(const json& body) {
  return Answer{200, chat::dumpJson(body)};
}

struct RenameThread {
  std::string title;
  static Result<RenameThread> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(RenameThread{f.name("title", kMaxTitleBytes)});
  }
};

struct BranchThread {
  std::string threadId;
  std::string uptoMessageId;
  static Result<BranchThread> fromJson(const JsonBody& body) {
    Fields f(body);
    return f.done(
        BranchThread{f.name("threadId", kMaxIdBytes), f.name("uptoMessageId", kMaxIdBytes)});
  }
};

// POST basic-chat: the turn runs while its events are written to the answer.
Result<Answer> chatTurn(ApiContext& context, const Call& call) {
  auto turn = chat::ChatTurn::parse(call.req.body);
  if (!turn)
    return turn.error();
  auto job = prepareTurn(context, call.account.id, std::move(*turn));
  if (!job)
    return job.error();
  Answer answer;
  answer.contentType = "text/event-stream";
  answer.stream = [job = std::move(*job)](size_t, httplib::DataSink& sink) {
    job->run(sink);
    sink.done();
    return true;
  };
  return answer;
}

Result<Answer> listThreads(ChatStore& chats, const Call& call) {
  auto projectId = queryId(call, "projectId");
  if (!projectId)
    return projectId.error();
  auto threads = chats.listThreads(call.account.id, *projectId);
  if (!threads)
    return threads.error();
  json list = json::array();
  for (const auto& t : *threads)
    list.push_back(threadSummary(t));
  return jsonAnswer({{"threads", std::move(list)}});
}

// The thread named by `threadId` (it must belong to the project), else the project's current one.
Result<Answer> readThread(ChatStore& chats, const Call& call) {
  auto projectId = queryId(call, "projectId");
  if (!projectId)
    return projectId.error();
  const std::string threadId = call.req.get_param_value("threadId");
  std::optional<ChatThreadRecord> thread;
  if (!threadId.empty()) {
    auto one = chats.readThread(call.account.id, threadId);
    if (!one)
      return one.error();
    if (one->projectId != *projectId)
      return Error::notFound("No conversation " + threadId);
    thread = std::move(*one);
  } else {
    auto current = chats.currentThread(call.account.id, *projectId);
    if (!current)
      return current.error();
    thread = std::move(*current);
  }
  if (!thread)
    return jsonAnswer({{"messages", json::array()}});
  return jsonAnswer({{"threadId", thread->id},
                     {"title", thread->title},
                     {"updatedAt", isoTime(thread->updatedAt)},
                     {"messages", json::parse(thread->messagesJson, nullptr, false)}});
}

Result<Answer> searchThreads(ChatStore& chats, const Call& call) {
  auto projectId = queryId(call, "projectId");
  if (!projectId)
    return projectId.error();
  const std::string q = trimmed(call.req.get_param_value("q"));
  json results = json::array();
  if (q.empty())
    return jsonAnswer({{"results", results}});
  auto threads = chats.loadThreads(call.account.id, *projectId);
  if (!threads)
    return threads.error();
  for (const auto& t : *threads)
    if (auto hit = searchHit(t, q); hit && results.size() < kMaxSearchResults)
      results.push_back(std::move(*hit));
  return jsonAnswer({{"results", std::move(results)}});
}

// A new thread with the messages up to and including `uptoMessageId`.
Result<Answer> branchThread(ChatStore& chats, const Call& call, const BranchThread& body) {
  auto thread = chats.readThread(call.account.id, body.threadId);
  if (!thread)
    return thread.error();
  const json messages = json::parse(thread->messagesJson, nullptr, false);
  json kept = json::array();
  bool found = false;
  for (const auto& m : messages.is_array() ? messages : json::array()) {
    kept.push_back(m);
    if (m.value("id", "") == body.uptoMessageId) {
      found = true;
      break;
    }
  }
  if (!found)
    return Error::notFound("No message " + body.uptoMessageId + " in this conversation");
  auto branch = chats.createThread(call.account.id, thread->projectId, thread->title,
                                   chat::dumpJson(kept), static_cast<int64_t>(kept.size()));
  if (!branch)
    return branch.error();
  return jsonAnswer({{"threadId", branch->id}});
}

} // namespace

void installChat(Routes& routes) {
  ApiContext& context = routes.context();
  ChatStore& chats = context.store.chats();
  routes.route(Method::Post, "/api/v1/wrendle/basic-chat",
               [&context](const Call& call) { return chatTurn(context, call); },
               {.maxBodyBytes = kContentBodyBytes});
  routes.route(Method::Get, "/api/v1/wrendle/chat-threads",
               [&chats](const Call& call) { return listThreads(chats, call); });
  routes.route(Method::Get, "/api/v1/wrendle/chat-thread",
               [&chats](const Call& call) { return readThread(chats, call); });
  routes.route(Method::Get, "/api/v1/wrendle/chat-search",
               [&chats](const Call& call) { return searchThreads(chats, call); });
  routes.route<RenameThread>(
      Method::Patch, "/api/v1/ai/threads/([^/]+)",
      [&chats](const Call& call, const RenameThread& body) -> Result<Answer> {
        auto done = chats.renameThread(call.account.id, call.id(), body.title);
        if (!done)
          return done.error();
        return Answer{};
      });
  routes.route(Method::Delete, "/api/v1/ai/threads/([^/]+)",
               [&chats](const Call& call) -> Result<Answer> {
                 auto done = chats.deleteThread(call.account.id, call.id());
                 if (!done)
                   return done.error();
                 return Answer{};
               });
  routes.route<BranchThread>(Method::Post, "/api/v1/ai/threads/branch",
                             [&chats](const Call& call, const BranchThread& body) {
                               return branchThread(chats, call, body);
                             });
  routes.route(Method::Get, "/api/v1/projects/([^/]+)/usage",
               [&chats](const Call& call) -> Result<Answer> {
                 auto events = chats.listUsage(call.account.id, call.id());
                 if (!events)
                   return events.error();
                 return jsonAnswer(projectUsage(*events));
               });
}

} // namespace wrendle::service::api
