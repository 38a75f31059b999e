// The embedded store: one SQLite database in WAL mode. One writer connection takes every write
// as a BEGIN IMMEDIATE transaction (serialised by a mutex, with a busy timeout for other
// processes such as `add-account`); reads run on a small pool of read-only connections, each in
// a snapshot of its own.
#pragma once

#include "service/clock.hpp"
#include "service/sqlite.hpp"
#include "service/store.hpp"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace wrendle::service {

struct StoreSettings {
  int64_t trashRetentionMs = 30 * 86'400'000LL;  // trashed items stay restorable for 30 days
  int64_t autoVersionIntervalMs = 10 * 60'000LL; // at most one automatic version per 10 min
  int64_t idempotencyRetentionMs = 86'400'000LL; // replays arrive within a day
  int readerCount = 4;
  int busyTimeoutMs = 5000;
};

// How many recent versions travel with a document record.
constexpr int kRecentVersions = 20;

class SqliteStore final : public Store {
public:
  // Opens (creating when missing) the database at `file` and brings its schema up to date.
  static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path& file,
                                                   const Clock& clock, StoreSettings settings = {});
  ~SqliteStore() override;

  // The schema version this build writes (PRAGMA user_version).
  static int schemaVersion();

  Result<Account> createAccount(const std::string& email, const std::string& name,
                                const std::string& passwordHash) override;
  Result<Account> createFirstAccount(const std::string& email, const std::string& name,
                                     const std::string& passwordHash) override;
  Result<int64_t> accountCount() override;
  Result<std::pair<Account, std::string>> findAccountByEmail(const std::string& email) override;
  Result<Account> findAccount(const std::string& accountId) override;
  Result<void> saveAuthCode(const AuthCode& code) override;
  Result<CodeRedemption> redeemAuthCode(const std::string& codeDigest) override;
  Result<void> linkCodeToFamily(const std::string& codeDigest, const std::string& family) override;
  Result<void> saveRefreshToken(const std::string& tokenDigest, const RefreshGrant& grant,
                                int64_t expiresAt) override;
  Result<RefreshRotation> rotateRefreshToken(const std::string& oldDigest,
                                             const std::string& newDigest,
                                             int64_t newExpiresAt) override;
  Result<void> setConnectorToken(const std::string& accountId,
                                 const std::string& tokenDigest) override;
  Result<Account> findAccountByConnectorToken(const std::string& tokenDigest) override;
  Result<StoredReply> runOnce(const std::string& accountId, const std::string& key,
                              const std::string& fingerprint,
                              const std::function<Result<StoredReply>()>& create) override;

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

  Result<VersionInfo> createVersion(const std::string& accountId, const std::string& documentId,
                                    const std::string& summary) override;
  Result<std::vector<VersionInfo>> listVersions(const std::string& accountId,
                                                const std::string& documentId) override;
  Result<VersionContent> readVersion(const std::string& accountId,
                                     const std::string& versionId) override;
  Result<SaveOutcome> restoreVersion(const std::string& accountId,
                                     const std::string& versionId) override;

  Result<Annotation> createAnnotation(const std::string& accountId, const std::string& documentId,
                                      const Annotation& annotation) override;
  Result<void> updateAnnotation(const std::string& accountId, const std::string& annotationId,
                                const std::optional<std::string>& body,
                                const std::optional<std::string>& state) override;
  Result<void> deleteAnnotation(const std::string& accountId,
                                const std::string& annotationId) override;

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
  SqliteStore(const Clock& clock, StoreSettings settings);
  template <typename F> auto write(F&& fn) -> decltype(fn(std::declval<sqlite::Connection&>()));
  template <typename F> auto read(F&& fn) -> decltype(fn(std::declval<sqlite::Connection&>()));

  const Clock& clock_;
  StoreSettings settings_;
  std::unique_ptr<sqlite::Connection> writer_;
  std::recursive_mutex writeMutex_; // recursive: runOnce wraps a create in the same transaction
  int writeDepth_ = 0;
  std::vector<std::unique_ptr<sqlite::Connection>> readers_;
  std::vector<sqlite::Connection*> idleReaders_;
  std::mutex readerMutex_;
  std::condition_variable readerFree_;
};

} // namespace wrendle::service
