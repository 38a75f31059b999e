// The assistant's conversations (threads) and the usage of its turns, per account and project.
// Every operation is one transaction scoped to an account; another account's ids answer NotFound.
// A thread keeps its messages as the JSON list of chat messages the turns built.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::service {

struct ChatThreadRecord {
  std::string id;
  std::string projectId;
  std::string title;
  std::string messagesJson = "[]"; // empty in listings
  int64_t messageCount = 0;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
};

struct UsageEventRecord {
  std::string id;
  std::string projectId;
  std::string feature; // "chat"
  std::string provider;
  std::string model;
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  int64_t costMicroUsd = 0;        // estimated cost in millionths of a US dollar
  std::string metadataJson = "{}"; // {durationMs, reasoningEffort}
  int64_t createdAt = 0;
};

class ChatStore {
public:
  virtual ~ChatStore() = default;

  virtual Result<ChatThreadRecord>
  createThread(const std::string& accountId, const std::string& projectId, const std::string& title,
               const std::string& messagesJson, int64_t messageCount) = 0;
  // Replaces the messages and moves `updatedAt`.
  virtual Result<void> saveThreadMessages(const std::string& accountId, const std::string& threadId,
                                          const std::string& messagesJson,
                                          int64_t messageCount) = 0;
  // The project's threads, most recently updated first, without their messages.
  virtual Result<std::vector<ChatThreadRecord>> listThreads(const std::string& accountId,
                                                            const std::string& projectId) = 0;
  // Every thread of the project with its messages, most recently updated first.
  virtual Result<std::vector<ChatThreadRecord>> loadThreads(const std::string& accountId,
                                                            const std::string& projectId) = 0;
  // One thread with its messages; NotFound when it is not the account's.
  virtual Result<ChatThreadRecord> readThread(const std::string& accountId,
                                              const std::string& threadId) = 0;
  // The project's most recently updated thread, when it has one.
  virtual Result<std::optional<ChatThreadRecord>> currentThread(const std::string& accountId,
                                                                const std::string& projectId) = 0;
  virtual Result<void> renameThread(const std::string& accountId, const std::string& threadId,
                                    const std::string& title) = 0;
  virtual Result<void> deleteThread(const std::string& accountId, const std::string& threadId) = 0;

  virtual Result<void> recordUsage(const std::string& accountId, const UsageEventRecord& event) = 0;
  // The project's usage events, newest first.
  virtual Result<std::vector<UsageEventRecord>> listUsage(const std::string& accountId,
                                                          const std::string& projectId) = 0;
};

} // namespace wrendle::service
