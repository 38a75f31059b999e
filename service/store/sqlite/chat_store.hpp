// The assistant's threads and usage on the shared SQLite database (see database.hpp).
#pragma once

#include "service/store/chat_store.hpp"
#include "service/store/sqlite/database.hpp"

namespace wrendle::service {

class SqliteChatStore final : public ChatStore {
public:
  explicit SqliteChatStore(sqlite::Database& db) : db_(db) {}

  Result<ChatThreadRecord> createThread(const std::string& accountId, const std::string& projectId,
                                        const std::string& title, const std::string& messagesJson,
                                        int64_t messageCount) override;
  Result<void> saveThreadMessages(const std::string& accountId, const std::string& threadId,
                                  const std::string& messagesJson, int64_t messageCount) override;
  Result<std::vector<ChatThreadRecord>> listThreads(const std::string& accountId,
                                                    const std::string& projectId) override;
  Result<std::vector<ChatThreadRecord>> loadThreads(const std::string& accountId,
                                                    const std::string& projectId) override;
  Result<ChatThreadRecord> readThread(const std::string& accountId,
                                      const std::string& threadId) override;
  Result<std::optional<ChatThreadRecord>> currentThread(const std::string& accountId,
                                                        const std::string& projectId) override;
  Result<void> renameThread(const std::string& accountId, const std::string& threadId,
                            const std::string& title) override;
  Result<void> deleteThread(const std::string& accountId, const std::string& threadId) override;
  Result<void> recordUsage(const std::string& accountId, const UsageEventRecord& event) override;
  Result<std::vector<UsageEventRecord>> listUsage(const std::string& accountId,
                                                  const std::string& projectId) override;

private:
  sqlite::Database& db_;
};

} // namespace wrendle::service
