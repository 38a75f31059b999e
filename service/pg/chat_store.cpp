// The assistant's threads and usage on the shared PostgreSQL database (see database.hpp).
#include "service/pg/pg_store.hpp"
#include "service/pg/rows.hpp"

#include <algorithm>

namespace wrendle::service {

using pg::Connection;
using pg::Rows;
using namespace pg;

namespace {

// Threads of live projects of the account only: a trashed project's conversations wait with it.
constexpr const char* kThreadColumns =
    "t.id, t.project_id, t.title, t.message_count, t.created_at, t.updated_at";
constexpr const char* kOwnedThreads = " FROM chat_threads t JOIN projects p ON p.id = t.project_id"
                                      " WHERE p.account_id = $2 AND p.deleted_at IS NULL";

ChatThreadRecord readThreadRow(const Rows& r, int row, bool withMessages) {
  ChatThreadRecord t;
  t.id = r.text(row, 0);
  t.projectId = r.text(row, 1);
  t.title = r.text(row, 2);
  t.messageCount = r.integer(row, 3);
  t.createdAt = r.integer(row, 4);
  t.updatedAt = r.integer(row, 5);
  if (withMessages)
    t.messagesJson = r.text(row, 6);
  return t;
}

std::vector<ChatThreadRecord> projectThreads(Connection& c, const std::string& accountId,
                                             const std::string& projectId, bool withMessages) {
  requireLiveProject(c, accountId, projectId);
  const Rows r =
      c.exec(std::string("SELECT ") + kThreadColumns + (withMessages ? ", t.messages_json" : "") +
                 kOwnedThreads + " AND t.project_id = $1 ORDER BY t.updated_at DESC, t.id",
             {projectId, accountId});
  std::vector<ChatThreadRecord> out;
  for (int i = 0; i < r.size(); ++i)
    out.push_back(readThreadRow(r, i, withMessages));
  return out;
}

// `forUpdate` locks the row until the transaction ends, so two turns of one thread write in turn.
ChatThreadRecord ownedThread(Connection& c, const std::string& accountId,
                             const std::string& threadId, bool forUpdate = false) {
  const Rows r =
      c.exec(std::string("SELECT ") + kThreadColumns + ", t.messages_json" + kOwnedThreads +
                 " AND t.id = $1" + (forUpdate ? " FOR UPDATE OF t" : ""),
             {threadId, accountId});
  if (r.empty())
    raise(Error::notFound("No conversation " + threadId));
  return readThreadRow(r, 0, true);
}

} // namespace

Result<ChatThreadRecord> PgChatStore::createThread(const std::string& accountId,
                                                   const std::string& projectId,
                                                   const std::string& title,
                                                   const std::string& messagesJson,
                                                   int64_t messageCount) {
  return db_.write([&](Connection& c) -> Result<ChatThreadRecord> {
    requireLiveProject(c, accountId, projectId);
    ChatThreadRecord t{newId("ct_"), projectId,   title,      messagesJson,
                       messageCount, db_.nowMs(), db_.nowMs()};
    c.exec("INSERT INTO chat_threads (id, account_id, project_id, title, messages_json,"
           " message_count, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $7)",
           {t.id, accountId, projectId, title, messagesJson, messageCount, t.createdAt});
    return t;
  });
}

Result<void> PgChatStore::saveThreadMessages(const std::string& accountId,
                                             const std::string& threadId,
                                             const std::string& messagesJson,
                                             int64_t messageCount) {
  return db_.write([&](Connection& c) -> Result<void> {
    const ChatThreadRecord old = ownedThread(c, accountId, threadId, true);
    // Two turns within the same millisecond still order the thread after the others.
    const int64_t updatedAt = std::max(db_.nowMs(), old.updatedAt + 1);
    c.exec("UPDATE chat_threads SET messages_json = $2, message_count = $3, updated_at = $4"
           " WHERE id = $1",
           {threadId, messagesJson, messageCount, updatedAt});
    return {};
  });
}

Result<std::vector<ChatThreadRecord>> PgChatStore::listThreads(const std::string& accountId,
                                                               const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<ChatThreadRecord>> {
    return projectThreads(c, accountId, projectId, false);
  });
}

Result<std::vector<ChatThreadRecord>> PgChatStore::loadThreads(const std::string& accountId,
                                                               const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<ChatThreadRecord>> {
    return projectThreads(c, accountId, projectId, true);
  });
}

Result<ChatThreadRecord> PgChatStore::readThread(const std::string& accountId,
                                                 const std::string& threadId) {
  return db_.read([&](Connection& c) -> Result<ChatThreadRecord> {
    return ownedThread(c, accountId, threadId);
  });
}

Result<std::optional<ChatThreadRecord>> PgChatStore::currentThread(const std::string& accountId,
                                                                   const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::optional<ChatThreadRecord>> {
    requireLiveProject(c, accountId, projectId);
    const Rows r =
        c.exec(std::string("SELECT ") + kThreadColumns + ", t.messages_json" + kOwnedThreads +
                   " AND t.project_id = $1 ORDER BY t.updated_at DESC, t.id LIMIT 1",
               {projectId, accountId});
    if (r.empty())
      return std::optional<ChatThreadRecord>();
    return std::optional<ChatThreadRecord>(readThreadRow(r, 0, true));
  });
}

Result<void> PgChatStore::renameThread(const std::string& accountId, const std::string& threadId,
                                       const std::string& title) {
  return db_.write([&](Connection& c) -> Result<void> {
    ownedThread(c, accountId, threadId, true);
    c.exec("UPDATE chat_threads SET title = $2 WHERE id = $1", {threadId, title});
    return {};
  });
}

Result<void> PgChatStore::deleteThread(const std::string& accountId, const std::string& threadId) {
  return db_.write([&](Connection& c) -> Result<void> {
    ownedThread(c, accountId, threadId, true);
    c.exec("DELETE FROM chat_threads WHERE id = $1", {threadId});
    return {};
  });
}

Result<void> PgChatStore::recordUsage(const std::string& accountId, const UsageEventRecord& e) {
  return db_.write([&](Connection& c) -> Result<void> {
    requireLiveProject(c, accountId, e.projectId);
    c.exec("INSERT INTO chat_usage (id, account_id, project_id, feature, provider, model,"
           " input_tokens, output_tokens, cost_micro_usd, metadata_json, created_at)"
           " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
           {e.id.empty() ? newId("u_") : e.id, accountId, e.projectId, e.feature, e.provider,
            e.model, e.inputTokens, e.outputTokens, e.costMicroUsd, e.metadataJson,
            e.createdAt ? e.createdAt : db_.nowMs()});
    return {};
  });
}

Result<std::vector<UsageEventRecord>> PgChatStore::listUsage(const std::string& accountId,
                                                             const std::string& projectId) {
  return db_.read([&](Connection& c) -> Result<std::vector<UsageEventRecord>> {
    requireLiveProject(c, accountId, projectId);
    const Rows r =
        c.exec("SELECT id, project_id, feature, provider, model, input_tokens, output_tokens,"
               " cost_micro_usd, metadata_json, created_at FROM chat_usage"
               " WHERE project_id = $1 AND account_id = $2 ORDER BY created_at DESC, id",
               {projectId, accountId});
    std::vector<UsageEventRecord> out;
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4),
                     r.integer(i, 5), r.integer(i, 6), r.integer(i, 7), r.text(i, 8),
                     r.integer(i, 9)});
    return out;
  });
}

} // namespace wrendle::service
