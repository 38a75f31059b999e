// The records the project, document, version, annotation and trash stores read and write. Times
// are milliseconds since the epoch; the API formats them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::service {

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

// How many recent versions travel with a document record.
constexpr int kRecentVersions = 20;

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
// `connectorClient` names the outside client for connector writes (empty for the author); for
// those a version of the text as it stood is taken first.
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

} // namespace wrendle::service
