// The service's named operations: one function per endpoint, with the path, the body and what
// callers use from the answer. This file is the client's statement of the wire protocol; every
// feature calls the service through it (or through ServiceClient's verbs for plain paths).
//
// Conventions:
//   - path segments made of identifiers are percent-encoded (an id never changes the path);
//   - "nothing" answers are Task<void>; an answer that lacks a field the caller uses fails
//     (Invalid) naming the operation and the field;
//   - workspace and pulse answers have their timestamps converted (timestamps.hpp);
//   - `deleteAnnotation` and `branchThread` answer nullopt for a 404 instead of failing;
//   - refusals are ApiError (api_error.hpp), network failures keep their kinds.
// Domain objects whose shape belongs to later features (projects, documents, cards, settings)
// travel as JSON here; the records below type what the operations themselves pick out.
#pragma once

#include "base/json.hpp"
#include "base/runtime/task.hpp"
#include "client/service/service_client.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::service::api {

using runtime::Task;
using Ids = std::vector<std::string>;

// ---- answers

struct Workspace {
  json projects = json::array(); // list of Project
  json userSettings;             // the synced user settings, or null
  json announcements = json::array();
  std::string ownerId;
};

// The answer of saveDocumentContent. `ok` is true unless the service refused the write.
struct SaveResult {
  bool ok = true;
  std::optional<std::string> reason;
  std::optional<std::string> writtenBy;
  std::optional<std::string> updatedAt;
  std::optional<std::string> title;
  std::optional<std::string> scanState;
  bool autoVersionCreated = false;
};
SaveResult saveResultFromJson(const json& answer);

struct ReplaceResult {
  json updatedDocuments = json::array(); // {id, title, contentJson, contentText, updatedAt}
  std::int64_t replacedMatches = 0;
};

struct ProfileDocument {
  std::string id;
  std::optional<std::string> parentId;
};

struct TrashContents {
  json documents = json::array();
  json projects = json::array();
};

struct ResearchAnswer {
  bool ok = false;
  json results;
};

// The content of a version.
struct VersionContent {
  json contentJson;
  std::string contentText;
};

// The ISO form of time zero, sent as `updatedAt` by a save that has seen none.
inline constexpr std::string_view kTimeZero = "1970-01-01T00:00:00.000Z";

// ---- workspace and projects

Task<json> projects(ServiceClient& c);
Task<json> documents(ServiceClient& c, std::string projectId);
Task<json> document(ServiceClient& c, std::string documentId);
Task<json> saveDocument(ServiceClient& c, std::string documentId, std::string markdown,
                        std::string updatedAt);
Task<Workspace> loadWorkspace(ServiceClient& c);
Task<json> listProjects(ServiceClient& c);
Task<std::optional<json>> loadProject(ServiceClient& c, std::string projectId);
// kind: fiction, nonfiction, script, comic, game, other. Answers the new project's id.
Task<std::string> createProject(ServiceClient& c, std::string name, std::string kind,
                                std::string brief);
Task<std::string> createSampleProject(ServiceClient& c);
Task<void> renameProject(ServiceClient& c, std::string projectId, std::string name);
// language: auto, it, en, fr, es, de, pt.
Task<void> setProjectLanguage(ServiceClient& c, std::string projectId, std::string language);
Task<void> setProjectKind(ServiceClient& c, std::string projectId, std::string kind);
Task<void> reorderProjects(ServiceClient& c, Ids projectIds);
Task<std::string> trashProject(ServiceClient& c, std::string projectId);
Task<std::string> deleteProject(ServiceClient& c, std::string projectId);
Task<std::string> createProjectBrief(ServiceClient& c, std::string projectId);

// ---- documents and folders

// `title` nullopt: the service chooses one. `parentId` nullopt: the top level.
// `idempotencyKey` travels as the Idempotency-Key header: the service answers a repeat of the
// same create with the first answer instead of making a second node (a replay after a lost
// answer).
Task<std::string> createDocument(ServiceClient& c, std::string projectId,
                                 std::optional<std::string> parentId,
                                 std::optional<std::string> title,
                                 std::optional<std::string> idempotencyKey = std::nullopt);
Task<std::string> createFolder(ServiceClient& c, std::string projectId,
                               std::optional<std::string> parentId, std::string title,
                               std::optional<std::string> idempotencyKey = std::nullopt);
// One request per document, strictly in order; answers the first id (nullopt for none).
Task<std::optional<std::string>> moveDocuments(ServiceClient& c, Ids documentIds,
                                               std::optional<std::string> parentId);
Task<void> renameDocument(ServiceClient& c, std::string documentId, std::string title);
Task<std::string> reorderDocuments(ServiceClient& c, Ids documentIds,
                                   std::optional<std::string> targetDocumentId);
Task<Ids> trashDocument(ServiceClient& c, std::string documentId);
Task<std::string> duplicateDocument(ServiceClient& c, std::string documentId);
// `updatedAt` nullopt sends kTimeZero.
Task<SaveResult> saveDocumentContent(ServiceClient& c, std::string documentId, json contentJson,
                                     std::string contentText, std::optional<std::string> updatedAt);
Task<void> updateDocument(ServiceClient& c, std::string documentId, json fields);
Task<void> setDocumentsStatus(ServiceClient& c, Ids documentIds, std::string status);
Task<ReplaceResult> replaceInDocuments(ServiceClient& c, std::string projectId, Ids documentIds,
                                       std::string query, std::string replacement,
                                       bool caseSensitive);
// The DocumentPulse (documentId, updatedAt, connectorActivity), or nullopt.
Task<std::optional<json>> readDocumentPulse(ServiceClient& c, std::string documentId);
// cardType: character, location, charter, source; another fails "Unknown card type: {type}"
// without a request.
Task<ProfileDocument> createCardProfileDocument(ServiceClient& c, std::string cardType,
                                                std::string cardId);

// ---- versions and annotations

Task<void> createDocumentVersion(ServiceClient& c, std::string documentId, std::string summary);
Task<VersionContent> readDocumentVersion(ServiceClient& c, std::string versionId);
Task<void> restoreDocumentVersion(ServiceClient& c, std::string versionId);
Task<std::string> createAnnotation(ServiceClient& c, std::string documentId, std::int64_t rangeFrom,
                                   std::int64_t rangeTo, std::string quote, std::string body);
Task<void> updateAnnotationBody(ServiceClient& c, std::string annotationId, std::string body);
Task<void> setAnnotationState(ServiceClient& c, std::string annotationId, std::string state);
// The id, or nullopt when the service no longer knows the annotation (404).
Task<std::optional<std::string>> deleteAnnotation(ServiceClient& c, std::string annotationId);

// ---- trash

Task<TrashContents> listTrash(ServiceClient& c);
Task<std::string> restoreDocument(ServiceClient& c, std::string id);
Task<std::string> restoreProject(ServiceClient& c, std::string id);
Task<std::string> deleteDocumentForever(ServiceClient& c, std::string id);
Task<std::int64_t> emptyTrash(ServiceClient& c);

// ---- story cards

Task<std::string> createCharacter(ServiceClient& c, std::string projectId);
Task<std::string> createLocation(ServiceClient& c, std::string projectId);
Task<std::string> createSource(ServiceClient& c, std::string projectId);
Task<std::string> createCharterItem(ServiceClient& c, std::string projectId,
                                    std::string category = "watchlist");
// `fields` holds the card's editable fields (see each card type).
Task<void> updateCharacter(ServiceClient& c, std::string characterId, json fields);
Task<void> updateLocation(ServiceClient& c, std::string locationId, json fields);
Task<void> updateSource(ServiceClient& c, std::string bibliographyItemId, json fields);
Task<void> updateCharterItem(ServiceClient& c, std::string charterItemId, json fields);
Task<void> deleteCharacter(ServiceClient& c, std::string id);
Task<void> deleteLocation(ServiceClient& c, std::string id);
Task<void> deleteSource(ServiceClient& c, std::string id);
Task<void> deleteCharterItem(ServiceClient& c, std::string id);
Task<json> deleteCharacters(ServiceClient& c, Ids ids);
Task<json> deleteLocations(ServiceClient& c, Ids ids);
Task<json> deleteCharterItems(ServiceClient& c, Ids ids);
Task<void> mergeCharacters(ServiceClient& c, std::string targetId, std::string duplicateId);
Task<void> mergeLocations(ServiceClient& c, std::string targetId, std::string duplicateId);
Task<void> deleteCharacterEvidence(ServiceClient& c, std::string characterId,
                                   std::string evidenceId);
Task<void> deleteLocationEvidence(ServiceClient& c, std::string locationId, std::string evidenceId);
Task<void> setCharacterEvidenceStatus(ServiceClient& c, std::string characterId,
                                      std::string evidenceId, std::string status);
Task<void> setLocationEvidenceStatus(ServiceClient& c, std::string locationId,
                                     std::string evidenceId, std::string status);
Task<void> reorderCards(ServiceClient& c, std::string kind, Ids ids);

// ---- editorial desk

Task<void> createChecklistItem(ServiceClient& c, std::string projectId,
                               std::optional<std::string> documentId, std::string title,
                               std::string description, std::string category);
Task<void> updateChecklistItem(ServiceClient& c, std::string itemId, std::string title,
                               std::string description, std::string category);
Task<void> setChecklistItemState(ServiceClient& c, std::string itemId, std::string state);
Task<void> deleteChecklistItem(ServiceClient& c, std::string itemId);
// `goal` carries goalId, projectId, documentId, scope, metric, targetValue, scheduleKind,
// durationValue, durationUnit, deadlineAt, resetBaseline.
Task<void> saveGoal(ServiceClient& c, std::string projectId, json goal);
Task<void> deleteGoal(ServiceClient& c, std::string goalId);

// ---- assistant

Task<void> deleteThread(ServiceClient& c, std::string threadId);
Task<void> renameThread(ServiceClient& c, std::string threadId, std::string title);
// The new thread's id, or nullopt when branching is not offered (404).
Task<std::optional<std::string>> branchThread(ServiceClient& c, std::string threadId,
                                              std::string uptoMessageId);
Task<json> readProjectUsage(ServiceClient& c, std::string projectId);
Task<json> saveUserSettings(ServiceClient& c, json settings);
Task<ResearchAnswer> runResearch(ServiceClient& c, std::string projectId, json config,
                                 json request);
Task<json> suggestDocument(ServiceClient& c, std::string projectId, std::string nodeKind,
                           std::optional<std::string> parentId, std::string title,
                           std::string markdown);
Task<void> suggestChecklistItem(ServiceClient& c, std::string projectId,
                                std::optional<std::string> documentId, std::string title,
                                std::string description, std::string category);
Task<void> suggestSource(ServiceClient& c, std::string projectId,
                         std::optional<std::string> documentId, json request, json result);

// ---- announcements

Task<json> listAnnouncements(ServiceClient& c);
Task<void> markAnnouncementsRead(ServiceClient& c, Ids ids);
Task<void> dismissAnnouncement(ServiceClient& c, std::string id);
Task<void> hideAnnouncement(ServiceClient& c, std::string id);

// Percent-encodes one path segment (everything but unreserved characters).
std::string segment(std::string_view id);

} // namespace wrendle::client::service::api
