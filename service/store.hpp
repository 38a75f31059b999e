// The service's storage, as the operations the endpoints need. Every operation is one
// transaction and is scoped to an account: another account's ids answer NotFound, exactly like
// ids that never existed. SqliteStore implements it; a PostgreSQL store can sit beside it.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::service {

struct Account {
  std::string id;
  std::string email;
  std::string name;
  int64_t createdAt = 0;
};

// A single-use authorisation code as stored (the code itself only as its digest).
struct AuthCode {
  std::string codeDigest;
  std::string accountId;
  std::string clientId;
  std::string redirectUri;
  std::string codeChallenge;
  std::string scope;
  int64_t expiresAt = 0;
};

// Outcome of presenting an authorisation code.
struct CodeRedemption {
  enum class State { Fresh, Reused, Unknown } state = State::Unknown;
  AuthCode code;
};

struct RefreshGrant {
  std::string accountId;
  std::string clientId;
  std::string scope;
  std::string family;
};

// Outcome of presenting a refresh token for rotation.
struct RefreshRotation {
  enum class State { Rotated, Unknown, Reused, Revoked, Expired } state = State::Unknown;
  RefreshGrant grant;
};

struct ConnectorActivity {
  std::string client;
  std::optional<int64_t> lastReadAt;
  std::optional<int64_t> lastWriteAt;
};

struct VersionInfo {
  std::string id;
  std::string documentId;
  std::string kind; // "auto", "agent", "manual", "restore"
  std::string summary;
  int64_t createdAt = 0;
  int64_t wordCount = 0;
};

struct VersionContent {
  VersionInfo info;
  std::string contentJson;
  std::string contentText;
};

struct Document {
  std::string id;
  std::string projectId;
  std::optional<std::string> parentId;
  std::string nodeKind; // "document" or "folder"
  std::optional<std::string> systemRole;
  std::string title;
  std::string status; // "draft", "canon", "material"
  std::string contentJson;
  std::string contentText;
  int64_t sortOrder = 0;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::optional<int64_t> deletedAt;
  std::string scanState;
  std::optional<ConnectorActivity> connectorActivity;
  std::vector<VersionInfo> versions; // newest first, at most kRecentVersions
  int64_t versionCount = 0;
};

struct Annotation {
  std::string id;
  std::string documentId;
  std::string projectId;
  int64_t rangeFrom = 0;
  int64_t rangeTo = 0;
  std::string quote;
  std::string body;
  std::string state; // "open", "resolved", "ignored"
  int64_t createdAt = 0;
};

struct Project {
  std::string id;
  std::string name;
  std::string kind;
  std::string language;
  bool isSample = false;
  int64_t sortOrder = 0;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::vector<Document> documents; // live nodes in sibling order
  std::vector<Annotation> annotations;
};

// A node to create. `key` and `parentKey` tie seeds of one project together (a parent comes
// before its children); `parentId` places a single node under an existing folder.
struct NodeSeed {
  std::string key;
  std::optional<std::string> parentKey;
  std::optional<std::string> parentId;
  std::string nodeKind = "document";
  std::optional<std::string> systemRole;
  std::string title;
  std::string status = "draft";
  std::string contentJson;
  std::string contentText;
};

struct NewProject {
  std::string name;
  std::string kind;
  std::string language = "auto";
  bool isSample = false;
  std::vector<NodeSeed> nodes;
};

struct ProjectPatch {
  std::optional<std::string> name;
  std::optional<std::string> language;
  std::optional<std::string> kind;
};

struct DocumentPatch {
  std::optional<std::string> title;
  std::optional<std::string> status;
};

// A content write. `base` is the `updatedAt` the writer last saw (0 for "none yet").
// `connectorClient` names the outside client for connector writes (empty for the author), and
// with `agentVersion` a version of the text as it stood is taken first.
struct ContentWrite {
  std::string contentJson;
  std::string contentText;
  std::optional<int64_t> base; // nullopt: write without comparing (connector only)
  std::string connectorClient;
};

struct SaveOutcome {
  bool ok = false;
  std::string reason;
  std::optional<std::string> writtenBy;
  int64_t updatedAt = 0;
  std::string title;
  std::string scanState;
  bool autoVersionCreated = false;
};

enum class ProjectRemoval { Trashed, Deleted };

struct TrashedDocument {
  std::string id;
  std::string title;
  std::string nodeKind;
  std::string projectName;
  int64_t itemsInside = 0;
  int64_t deletedAt = 0;
};

struct TrashedProject {
  std::string id;
  std::string name;
  int64_t deletedAt = 0;
};

struct TrashListing {
  std::vector<TrashedDocument> documents;
  std::vector<TrashedProject> projects;
};

// What a create answered, kept under its Idempotency-Key.
struct StoredReply {
  int status = 200;
  std::string body;
};

class Store {
public:
  virtual ~Store() = default;

  // Accounts and sign-in.
  virtual Result<Account> createAccount(const std::string& email, const std::string& name,
                                        const std::string& passwordHash) = 0;
  // Creates the account only while there is none at all (the first-run page); Refused otherwise.
  virtual Result<Account> createFirstAccount(const std::string& email, const std::string& name,
                                             const std::string& passwordHash) = 0;
  virtual Result<int64_t> accountCount() = 0;
  // The account and its password hash.
  virtual Result<std::pair<Account, std::string>> findAccountByEmail(const std::string& email) = 0;
  virtual Result<Account> findAccount(const std::string& accountId) = 0;
  virtual Result<void> saveAuthCode(const AuthCode& code) = 0;
  // Marks the code used; a second redemption answers Reused (and revokes what the first issued).
  virtual Result<CodeRedemption> redeemAuthCode(const std::string& codeDigest) = 0;
  // Records which refresh-token family a redeemed code produced, so a reuse can revoke it.
  virtual Result<void> linkCodeToFamily(const std::string& codeDigest,
                                        const std::string& family) = 0;
  virtual Result<void> saveRefreshToken(const std::string& tokenDigest, const RefreshGrant& grant,
                                        int64_t expiresAt) = 0;
  // Marks `oldDigest` rotated and stores `newDigest` in the same family. A token that was already
  // rotated revokes its whole family and answers Reused.
  virtual Result<RefreshRotation> rotateRefreshToken(const std::string& oldDigest,
                                                     const std::string& newDigest,
                                                     int64_t newExpiresAt) = 0;
  virtual Result<void> setConnectorToken(const std::string& accountId,
                                         const std::string& tokenDigest) = 0;
  virtual Result<Account> findAccountByConnectorToken(const std::string& tokenDigest) = 0;

  // Runs `create` once per (account, key): a repeated key answers the stored reply without
  // running it again; a key reused for a different request (`fingerprint`) is Invalid (409).
  virtual Result<StoredReply> runOnce(const std::string& accountId, const std::string& key,
                                      const std::string& fingerprint,
                                      const std::function<Result<StoredReply>()>& create) = 0;

  // Workspace and projects.
  virtual Result<std::vector<Project>>
  loadProjects(const std::string& accountId, const std::optional<std::string>& projectId) = 0;
  virtual Result<std::string> createProject(const std::string& accountId,
                                            const NewProject& project) = 0;
  virtual Result<void> updateProject(const std::string& accountId, const std::string& projectId,
                                     const ProjectPatch& patch) = 0;
  virtual Result<void> reorderProjects(const std::string& accountId,
                                       const std::vector<std::string>& projectIds) = 0;
  // A live project goes to the Trash; a sample or an already trashed project is deleted.
  virtual Result<ProjectRemoval> removeProject(const std::string& accountId,
                                               const std::string& projectId) = 0;
  // The id of the project's Brief, created from `seed` when there is none.
  virtual Result<std::string> ensureProjectBrief(const std::string& accountId,
                                                 const std::string& projectId,
                                                 const NodeSeed& seed) = 0;

  // Documents and folders.
  virtual Result<Document> getDocument(const std::string& accountId,
                                       const std::string& documentId) = 0;
  virtual Result<std::vector<Document>> listDocuments(const std::string& accountId,
                                                      const std::string& projectId) = 0;
  virtual Result<Document> createDocument(const std::string& accountId,
                                          const std::string& projectId, const NodeSeed& seed) = 0;
  virtual Result<void> moveDocument(const std::string& accountId, const std::string& documentId,
                                    const std::optional<std::string>& parentId) = 0;
  // Places `documentIds` before `targetId` (or at the end of the first one's folder).
  virtual Result<std::string> reorderDocuments(const std::string& accountId,
                                               const std::vector<std::string>& documentIds,
                                               const std::optional<std::string>& targetId) = 0;
  virtual Result<void> updateDocument(const std::string& accountId, const std::string& documentId,
                                      const DocumentPatch& patch) = 0;
  virtual Result<void> setDocumentsStatus(const std::string& accountId,
                                          const std::vector<std::string>& documentIds,
                                          const std::string& status) = 0;
  // Trashes the node and its live descendants; answers their ids, the node first.
  virtual Result<std::vector<std::string>> trashDocument(const std::string& accountId,
                                                         const std::string& documentId) = 0;
  virtual Result<Document> duplicateDocument(const std::string& accountId,
                                             const std::string& documentId) = 0;
  // The compare-and-set content write (see SqliteStore for the rule).
  virtual Result<SaveOutcome> writeContent(const std::string& accountId,
                                           const std::string& documentId,
                                           const ContentWrite& write) = 0;
  virtual Result<void> recordConnectorRead(const std::string& accountId,
                                           const std::string& documentId,
                                           const std::string& client) = 0;

  // Versions.
  virtual Result<VersionInfo> createVersion(const std::string& accountId,
                                            const std::string& documentId,
                                            const std::string& summary) = 0;
  virtual Result<std::vector<VersionInfo>> listVersions(const std::string& accountId,
                                                        const std::string& documentId) = 0;
  virtual Result<VersionContent> readVersion(const std::string& accountId,
                                             const std::string& versionId) = 0;
  // Keeps the current content as a version, then writes the version's content.
  virtual Result<SaveOutcome> restoreVersion(const std::string& accountId,
                                             const std::string& versionId) = 0;

  // Annotations.
  virtual Result<Annotation> createAnnotation(const std::string& accountId,
                                              const std::string& documentId,
                                              const Annotation& annotation) = 0;
  virtual Result<void> updateAnnotation(const std::string& accountId,
                                        const std::string& annotationId,
                                        const std::optional<std::string>& body,
                                        const std::optional<std::string>& state) = 0;
  virtual Result<void> deleteAnnotation(const std::string& accountId,
                                        const std::string& annotationId) = 0;

  // Trash. Items older than the retention period are purged before each of these runs.
  virtual Result<TrashListing> listTrash(const std::string& accountId) = 0;
  virtual Result<std::string> restoreDocument(const std::string& accountId,
                                              const std::string& documentId) = 0;
  virtual Result<std::string> restoreProject(const std::string& accountId,
                                             const std::string& projectId) = 0;
  virtual Result<std::string> deleteDocumentForever(const std::string& accountId,
                                                    const std::string& documentId) = 0;
  virtual Result<int64_t> emptyTrash(const std::string& accountId) = 0;
  // Deletes, for every account, what was trashed before the retention period; answers how many
  // trashed items went.
  virtual Result<int64_t> purgeExpiredTrash() = 0;
};

} // namespace wrendle::service
