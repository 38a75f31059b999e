// The store for more than one machine: every per-resource store over one PostgreSQL database
// (database.hpp), shared by any number of service processes. Each process keeps nothing that
// decides an answer: accounts, codes, refresh-token families and their revocations, replays and
// the token-signing key all live in the database.
#pragma once

#include "service/clock.hpp"
#include "service/pg/database.hpp"
#include "service/store/store.hpp"

#include <memory>
#include <string>

namespace wrendle::service {

class PgAuthStore final : public AuthStore {
public:
  explicit PgAuthStore(pg::Database& db) : db_(db) {}

  Result<Account> createAccount(const std::string& email, const std::string& name,
                                const std::string& passwordHash) override;
  Result<Account> createFirstAccount(const std::string& email, const std::string& name,
                                     const std::string& passwordHash) override;
  Result<int64_t> accountCount() override;
  Result<std::pair<Account, std::string>> findAccountByEmail(const std::string& email) override;
  Result<Account> findAccount(const std::string& accountId) override;
  Result<void> saveAuthCode(const AuthCode& code) override;
  Result<CodeRedemption> redeemAuthCode(const std::string& codeDigest,
                                        const std::string& family) override;
  Result<void> saveRefreshToken(const std::string& tokenDigest, const RefreshGrant& grant,
                                int64_t expiresAt) override;
  Result<RefreshRotation>
  rotateRefreshToken(const std::string& oldDigest, const std::string& newDigest,
                     int64_t newExpiresAt, int64_t graceMs, const std::string& clientId,
                     const std::function<std::string(const RefreshGrant&)>& sealAnswer) override;
  Result<RefreshGrant> findRefreshGrant(const std::string& tokenDigest) override;
  Result<void> revokeFamily(const std::string& family, int64_t forgetBeforeMs) override;
  Result<std::vector<RevokedFamily>> revokedFamiliesSince(int64_t seq) override;
  Result<void> setConnectorToken(const std::string& accountId, const std::string& tokenDigest,
                                 const std::string& family, int64_t expiresAt) override;
  Result<Account> findAccountByConnectorToken(const std::string& tokenDigest) override;
  Result<std::string> signingSecret(const std::string& makeIfMissing) override;

private:
  pg::Database& db_;
};

class PgProjectStore final : public ProjectStore {
public:
  explicit PgProjectStore(pg::Database& db) : db_(db) {}

  Result<std::vector<Project>> loadProjects(const std::string& accountId,
                                            const std::optional<std::string>& projectId) override;
  Result<std::string> createProject(const std::string& accountId,
                                    const NewProject& project) override;
  Result<void> updateProject(const std::string& accountId, const std::string& projectId,
                             const ProjectPatch& patch) override;
  Result<void> reorderProjects(const std::string& accountId,
                               const std::vector<std::string>& projectIds) override;
  Result<ProjectRemoval> removeProject(const std::string& accountId,
                                       const std::string& projectId) override;
  Result<std::string> ensureProjectBrief(const std::string& accountId, const std::string& projectId,
                                         const NodeSeed& seed) override;

private:
  pg::Database& db_;
};

class PgDocumentStore final : public DocumentStore {
public:
  explicit PgDocumentStore(pg::Database& db) : db_(db) {}

  Result<Document> getDocument(const std::string& accountId,
                               const std::string& documentId) override;
  Result<std::vector<Document>> listDocuments(const std::string& accountId,
                                              const std::string& projectId) override;
  Result<Document> createDocument(const std::string& accountId, const std::string& projectId,
                                  const NodeSeed& seed) override;
  Result<void> moveDocument(const std::string& accountId, const std::string& documentId,
                            const std::optional<std::string>& parentId) override;
  Result<std::string> reorderDocuments(const std::string& accountId,
                                       const std::vector<std::string>& documentIds,
                                       const std::optional<std::string>& targetId) override;
  Result<void> updateDocument(const std::string& accountId, const std::string& documentId,
                              const DocumentPatch& patch) override;
  Result<void> setDocumentsStatus(const std::string& accountId,
                                  const std::vector<std::string>& documentIds,
                                  const std::string& status) override;
  Result<std::vector<std::string>> trashDocument(const std::string& accountId,
                                                 const std::string& documentId) override;
  Result<Document> duplicateDocument(const std::string& accountId,
                                     const std::string& documentId) override;
  Result<SaveOutcome> writeContent(const std::string& accountId, const std::string& documentId,
                                   const ContentWrite& write) override;
  Result<void> recordConnectorRead(const std::string& accountId, const std::string& documentId,
                                   const std::string& client) override;

private:
  pg::Database& db_;
};

class PgVersionStore final : public VersionStore {
public:
  explicit PgVersionStore(pg::Database& db) : db_(db) {}

  Result<VersionInfo> createVersion(const std::string& accountId, const std::string& documentId,
                                    const std::string& summary) override;
  Result<std::vector<VersionInfo>> listVersions(const std::string& accountId,
                                                const std::string& documentId) override;
  Result<VersionContent> readVersion(const std::string& accountId,
                                     const std::string& versionId) override;
  Result<SaveOutcome> restoreVersion(const std::string& accountId,
                                     const std::string& versionId) override;

private:
  pg::Database& db_;
};

class PgAnnotationStore final : public AnnotationStore {
public:
  explicit PgAnnotationStore(pg::Database& db) : db_(db) {}

  Result<Annotation> createAnnotation(const std::string& accountId, const std::string& documentId,
                                      const Annotation& annotation) override;
  Result<void> updateAnnotation(const std::string& accountId, const std::string& annotationId,
                                const std::optional<std::string>& body,
                                const std::optional<std::string>& state) override;
  Result<void> deleteAnnotation(const std::string& accountId,
                                const std::string& annotationId) override;

private:
  pg::Database& db_;
};

class PgTrashStore final : public TrashStore {
public:
  explicit PgTrashStore(pg::Database& db) : db_(db) {}

  Result<TrashListing> listTrash(const std::string& accountId) override;
  Result<std::string> restoreDocument(const std::string& accountId,
                                      const std::string& documentId) override;
  Result<std::string> restoreProject(const std::string& accountId,
                                     const std::string& projectId) override;
  Result<std::string> deleteDocumentForever(const std::string& accountId,
                                            const std::string& documentId) override;
  Result<int64_t> emptyTrash(const std::string& accountId) override;
  Result<int64_t> purgeExpiredTrash() override;

private:
  pg::Database& db_;
};

class PgReplayStore final : public ReplayStore {
public:
  explicit PgReplayStore(pg::Database& db) : db_(db) {}

  Result<StoredReply> runOnce(const std::string& accountId, const std::string& key,
                              const std::string& fingerprint,
                              const std::function<Result<StoredReply>()>& create) override;

private:
  pg::Database& db_;
};

class PgChatStore final : public ChatStore {
public:
  explicit PgChatStore(pg::Database& db) : db_(db) {}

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
  pg::Database& db_;
};

class PgStore final : public Store {
public:
  // Connects to `uri` (postgresql://...) with `connections` pooled sessions and brings the
  // schema up to date (safe while other processes do the same).
  static Result<std::unique_ptr<PgStore>> open(const std::string& uri, const Clock& clock,
                                               int connections, StoreSettings settings = {});

  AuthStore& auth() override { return auth_; }
  ProjectStore& projects() override { return projects_; }
  DocumentStore& documents() override { return documents_; }
  VersionStore& versions() override { return versions_; }
  AnnotationStore& annotations() override { return annotations_; }
  TrashStore& trash() override { return trash_; }
  ReplayStore& replays() override { return replays_; }
  ChatStore& chats() override { return chats_; }

private:
  explicit PgStore(std::unique_ptr<pg::Database> db);

  std::unique_ptr<pg::Database> db_;
  PgAuthStore auth_;
  PgProjectStore projects_;
  PgDocumentStore documents_;
  PgVersionStore versions_;
  PgAnnotationStore annotations_;
  PgTrashStore trash_;
  PgReplayStore replays_;
  PgChatStore chats_;
};

} // namespace wrendle::service
