#include "service/store/sqlite/chat_store.hpp"

#include "service/store/sqlite/rows.hpp"

#include <algorithm>

namespace wrendle::service {

using namespace sqlite;

namespace {

// Threads of live projects of the account only: a trashed project's conversations wait with it.
constexpr const char* kThreadColumns =
    "t.id, t.project_id, t.title, t.message_count, t.created_at, t.updated_at";
constexpr const char* kOwnedThreads = " FROM chat_threads t JOIN projects p ON p.id = t.project_id"
                                      " WHERE p.account_id = ?2 AND p.deleted_at IS NULL";

ChatThreadRecord readThreadRow(const Statement& s, bool withMessages) {
  ChatThreadRecord t;
  t.id = s.text(0);
  t.projectId = s.text(1);
  t.title = s.text(2);
  t.messageCount = s.integer(3);
  t.createdAt = s.integer(4);
  t.updatedAt = s.integer(5);
  if (withMessages)
    t.messagesJson = s.text(6);
  return t;
}

std::vector<ChatThreadRecord> projectThreads(const Connection& c, const std::string& accountId,
                                             const std::string& projectId, bool withMessages) {
  requireLiveProject(c, accountId, projectId);
  Statement s(c, std::string("SELECT ") + kThreadColumns +
                     (withMessages ? ", t.messages_json" : "") + kOwnedThreads +
                     " AND t.project_id = ?1 ORDER BY t.updated_at DESC, t.id");
  s.bind(1, projectId).bind(2, accountId);
  std::vector<ChatThreadRecord> out;
  while (s.step())
    out.push_back(readThreadRow(s, withMessages));
  return out;
}

ChatThreadRecord ownedThread(const Connection& c, const std::string& accountId,
                             const std::string& threadId) {
  Statement s(c, std::string("SELECT ") + kThreadColumns + ", t.messages_json" + kOwnedThreads +
                     " AND t.id = ?1");
  s.bind(1, threadId).bind(2, accountId);
  if (!s.step())
    raise(Error::notFound("No conversation " + threadId));
  return readThreadRow(s, true);
}

} // namespace

Result<ChatThreadRecord> SqliteChatStore::createThread(const std::string& accountId,
                                                       const std::string& projectId,
                                                       const std::string& title,
                                                       const std::string& messagesJson,
                                                       int64_t messageCount) {
  return db_.write([&](Connection& c) -> Result<ChatThreadRecord> {
    requireLiveProject(c, accountId, projectId);
    ChatThreadRecord t{newId("ct_"), projectId,   title,      messagesJson,
                       messageCount, db_.nowMs(), db_.nowMs()};
    Statement s(c,
                "INSERT INTO chat_threads (id, account_id, project_id, title, messages_json,"
                " message_count, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
    s.bind(1, t.id).bind(2, accountId).bind(3, projectId).bind(4, title).bind(5, messagesJson);
    s.bind(6, messageCount).bind(7, t.createdAt).run();
    return t;
  });
}

Result<void> SqliteChatStore::saveThreadMessages(const std::string& accountId,
                                                 const std::string& threadId,
                                                 const std::string& messagesJson,
                                                 int64_t messageCount) {
  return db_.write([&](Connection& c) -> Result<void> {
    const ChatThreadRecord old = ownedThread(c, accountId, threadId);
    // Two turns within the same millisecond still order the thread after the others.
    const int64_t updatedAt = std::max(db_.nowMs(), old.updatedAt + 1);
    Statement s(c, "UPDATE chat_threads SET messages_json = ?2, message_count = ?3,"
                   " updated_at = ?4 WHERE id = ?1");
    s.bind(1, threadId).bind(2, messagesJson).bind(3, messageCount).bind(4, updatedAt).run();
    return {};
  });
}

Result<std::vector<ChatThreadRecord>> SqliteChatStore::listThreads(const std::string& accountId,
                                                                   const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<ChatThreadRecord>> {
    return projectThreads(c, accountId, projectId, false);
  });
}

Result<std::vector<ChatThreadRecord>> SqliteChatStore::loadThreads(const std::string& accountId,
                                                                   const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<ChatThreadRecord>> {
    return projectThreads(c, accountId, projectId, true);
  });
}

Result<ChatThreadRecord> SqliteChatStore::readThread(const std::string& accountId,
                                                     const std::string& threadId) {
  return db_.read([&](Connection& c) -> Result<ChatThreadRecord> {
    return ownedThread(c, accountId, threadId);
  });
}

Result<std::optional<ChatThreadRecord>>
SqliteChatStore::currentThread(const std::string& accountId, const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::optional<ChatThreadRecord>> {
    requireLiveProject(c, accountId, projectId);
    Statement s(c, std::string("SELECT ") + kThreadColumns + ", t.messages_json" + kOwnedThreads +
                       " AND t.project_id = ?1 ORDER BY t.updated_at DESC, t.id LIMIT 1");
    s.bind(1, projectId).bind(2, accountId);
    if (!s.step())
      return std::optional<ChatThreadRecord>();
    return std::optional<ChatThreadRecord>(readThreadRow(s, true));
  });
}

Result<void> SqliteChatStore::renameThread(const std::string& accountId,
                                           const std::string& threadId, const std::string& title) {
  return db_.write([&](Connection& c) -> Result<void> {
    ownedThread(c, accountId, threadId);
    Statement s(c, "UPDATE chat_threads SET title = ?2 WHERE id = ?1");
    s.bind(1, threadId).bind(2, title).run();
    return {};
  });
}

Result<void> SqliteChatStore::deleteThread(const std::string& accountId,
                                           const std::string& threadId) {
  return db_.write([&](Connection& c) -> Result<void> {
    ownedThread(c, accountId, threadId);
    Statement s(c, "DELETE FROM chat_threads WHERE id = ?1");
    s.bind(1, threadId).run();
    return {};
  });
}

Result<void> SqliteChatStore::recordUsage(const std::string& accountId, const UsageEventRecord& e) {
  return db_.write([&](Connection& c) -> Result<void> {
    requireLiveProject(c, accountId, e.projectId);
    Statement s(c, "INSERT INTO chat_usage (id, account_id, project_id, feature, provider, model,"
                   " input_tokens, output_tokens, cost_micro_usd, metadata_json, created_at)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    s.bind(1, e.id.empty() ? newId("u_") : e.id).bind(2, accountId).bind(3, e.projectId);
    s.bind(4, e.feature).bind(5, e.provider).bind(6, e.model).bind(7, e.inputTokens);
    s.bind(8, e.outputTokens).bind(9, e.costMicroUsd).bind(10, e.metadataJson);
    s.bind(11, e.createdAt ? e.createdAt : db_.nowMs()).run();
    return {};
  });
}

Result<std::vector<UsageEventRecord>> SqliteChatStore::listUsage(const std::string& accountId,
                                                                 const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<UsageEventRecord>> {
    requireLiveProject(c, accountId, projectId);
    Statement s(c, "SELECT id, project_id, feature, provider, model, input_tokens, output_tokens,"
                   " cost_micro_usd, metadata_json, created_at FROM chat_usage"
                   " WHERE project_id = ?1 AND account_id = ?2 ORDER BY created_at DESC, id");
    s.bind(1, projectId).bind(2, accountId);
    std::vector<UsageEventRecord> out;
    while (s.step())
      out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5),
                     s.integer(6), s.integer(7), s.text(8), s.integer(9)});
    return out;
  });
}

} // namespace wrendle::service
