#include "client/service/operations.hpp"

#include "client/service/api_error.hpp"
#include "client/service/timestamps.hpp"

namespace wrendle::client::service::api {

namespace {

constexpr const char* kApi = "/api/v1";

json nullable(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

// The first of `fields` that is a non-empty string (a path such as "document.id" looks inside
// objects), or an Invalid error naming the operation.
Result<std::string> pick(const json& answer, const char* operation,
                         const std::vector<const char*>& fields) {
  for (const char* field : fields) {
    const json* at = &answer;
    std::string_view rest = field;
    while (at != nullptr && !rest.empty()) {
      std::size_t dot = rest.find('.');
      std::string key(rest.substr(0, dot));
      rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
      auto it = at->is_object() ? at->find(key) : at->end();
      at = at->is_object() && it != at->end() ? &*it : nullptr;
    }
    if (at != nullptr && at->is_string() && !at->get_ref<const std::string&>().empty()) {
      return at->get<std::string>();
    }
  }
  return Error::invalid(std::string("the service's answer to ") + operation + " has no `" +
                        fields.front() + "`");
}

json member(const json& answer, const char* field, json fallback) {
  if (answer.is_object()) {
    if (auto it = answer.find(field); it != answer.end() && !it->is_null()) {
      return *it;
    }
  }
  return fallback;
}

// Calls and drops the answer.
Task<void> nothing(Task<json> call) {
  Result<json> answer = co_await std::move(call);
  if (!answer.ok()) {
    co_await runtime::failWith(std::move(answer).error());
  }
}

// Calls and picks one identifier out of the answer.
Task<std::string> identifier(Task<json> call, const char* operation,
                             std::vector<const char*> fields) {
  Result<json> answered = co_await std::move(call);
  json answer = co_await runtime::orReturn(std::move(answered));
  co_return pick(answer, operation, fields);
}

// Calls; a 404 answers nullopt, any other answer the picked identifier.
Task<std::optional<std::string>> identifierOrGone(Task<json> call, const char* operation,
                                                  const char* field, std::string fallback) {
  Result<json> answered = co_await std::move(call);
  if (!answered.ok() && isApiError(answered.error()) && answered.error().status == 404) {
    co_return std::optional<std::string>();
  }
  json answer = co_await runtime::orReturn(std::move(answered));
  if (field == nullptr) {
    co_return std::optional<std::string>(std::move(fallback));
  }
  Result<std::string> picked = pick(answer, operation, std::vector<const char*>{field});
  std::string id = co_await runtime::orReturn(std::move(picked));
  co_return std::optional<std::string>(std::move(id));
}

std::string project(const std::string& id) {
  return std::string(kApi) + "/projects/" + segment(id);
}
std::string documentPath(const std::string& id) {
  return std::string(kApi) + "/documents/" + segment(id);
}

} // namespace

std::string segment(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

SaveResult saveResultFromJson(const json& answer) {
  SaveResult result;
  if (!answer.is_object()) {
    return result;
  }
  auto text = [&answer](const char* field) -> std::optional<std::string> {
    auto it = answer.find(field);
    return it != answer.end() && it->is_string() ? std::optional(it->get<std::string>())
                                                 : std::nullopt;
  };
  if (auto it = answer.find("ok"); it != answer.end() && it->is_boolean()) {
    result.ok = it->get<bool>();
  }
  result.reason = text("reason");
  result.writtenBy = text("writtenBy");
  result.updatedAt = text("updatedAt");
  result.title = text("title");
  result.scanState = text("scanState");
  if (auto it = answer.find("autoVersionCreated"); it != answer.end() && it->is_boolean()) {
    result.autoVersionCreated = it->get<bool>();
  }
  return result;
}

// ---- workspace and projects

Task<json> projects(ServiceClient& c) {
  return c.get(std::string(kApi) + "/projects");
}

Task<json> documents(ServiceClient& c, std::string projectId) {
  return c.get(project(projectId) + "/documents");
}

Task<json> document(ServiceClient& c, std::string documentId) {
  return c.get(documentPath(documentId));
}

Task<json> saveDocument(ServiceClient& c, std::string documentId, std::string markdown,
                        std::string updatedAt) {
  return c.patch(documentPath(documentId), {{"markdown", markdown}, {"updatedAt", updatedAt}});
}

Task<Workspace> loadWorkspace(ServiceClient& c) {
  Result<json> answered = co_await c.get(std::string(kApi) + "/workspace");
  json answer = convertTimestamps(co_await runtime::orReturn(std::move(answered)));
  Workspace workspace;
  workspace.projects = member(answer, "projects", json::array());
  workspace.userSettings = member(answer, "userSettings", nullptr);
  workspace.announcements = member(answer, "announcements", json::array());
  workspace.ownerId = member(answer, "ownerId", "").is_string()
                          ? member(answer, "ownerId", "").get<std::string>()
                          : std::string();
  if (!workspace.projects.is_array()) {
    co_return fail(Error::invalid("the service's answer to loadWorkspace has no `projects`"));
  }
  co_return workspace;
}

Task<json> listProjects(ServiceClient& c) {
  Result<Workspace> workspace = co_await loadWorkspace(c);
  Workspace loaded = co_await runtime::orReturn(std::move(workspace));
  co_return std::move(loaded.projects);
}

Task<std::optional<json>> loadProject(ServiceClient& c, std::string projectId) {
  Result<json> answered =
      co_await c.get(std::string(kApi) + "/workspace?projectId=" + segment(projectId));
  json answer = convertTimestamps(co_await runtime::orReturn(std::move(answered)));
  json list = member(answer, "projects", json::array());
  if (!list.is_array() || list.empty()) {
    co_return std::optional<json>();
  }
  co_return std::optional<json>(list.at(0));
}

Task<std::string> createProject(ServiceClient& c, std::string name, std::string kind,
                                std::string brief) {
  json body = {{"name", name}, {"kind", kind}, {"brief", brief}};
  Result<json> answered = co_await c.post(std::string(kApi) + "/projects", std::move(body));
  json answer = co_await runtime::orReturn(std::move(answered));
  // The answer is the new project's identifier, given as a bare string or as a field.
  if (answer.is_string()) {
    co_return answer.get<std::string>();
  }
  const std::vector<const char*> fields{"id", "projectId"};
  co_return pick(answer, "createProject", fields);
}

Task<std::string> createSampleProject(ServiceClient& c) {
  return identifier(c.post(std::string(kApi) + "/projects/sample", json::object()),
                    "createSampleProject", {"projectId"});
}

Task<void> renameProject(ServiceClient& c, std::string projectId, std::string name) {
  return nothing(c.patch(project(projectId), {{"name", name}}));
}

Task<void> setProjectLanguage(ServiceClient& c, std::string projectId, std::string language) {
  return nothing(c.patch(project(projectId), {{"language", language}}));
}

Task<void> setProjectKind(ServiceClient& c, std::string projectId, std::string kind) {
  return nothing(c.patch(project(projectId), {{"kind", kind}}));
}

Task<void> reorderProjects(ServiceClient& c, Ids projectIds) {
  return nothing(c.post(std::string(kApi) + "/projects/reorder", {{"projectIds", projectIds}}));
}

Task<std::string> trashProject(ServiceClient& c, std::string projectId) {
  return identifier(c.del(project(projectId)), "trashProject",
                    {"trashedProjectId", "deletedProjectId"});
}

Task<std::string> deleteProject(ServiceClient& c, std::string projectId) {
  return identifier(c.del(project(projectId)), "deleteProject",
                    {"deletedProjectId", "trashedProjectId"});
}

Task<std::string> createProjectBrief(ServiceClient& c, std::string projectId) {
  return identifier(c.post(project(projectId) + "/brief", json::object()), "createProjectBrief",
                    {"documentId"});
}

// ---- documents and folders

namespace {
ports::HeaderList idempotency(const std::optional<std::string>& key) {
  ports::HeaderList headers;
  if (key) {
    headers.emplace_back("Idempotency-Key", *key);
  }
  return headers;
}
} // namespace

Task<std::string> createDocument(ServiceClient& c, std::string projectId,
                                 std::optional<std::string> parentId,
                                 std::optional<std::string> title,
                                 std::optional<std::string> idempotencyKey) {
  json body = {{"parentId", nullable(parentId)}, {"nodeKind", "document"}};
  if (title) {
    body["title"] = *title;
  }
  return identifier(
      c.post(project(projectId) + "/documents", std::move(body), idempotency(idempotencyKey)),
      "createDocument", {"document.id"});
}

Task<std::string> createFolder(ServiceClient& c, std::string projectId,
                               std::optional<std::string> parentId, std::string title,
                               std::optional<std::string> idempotencyKey) {
  json body = {{"parentId", nullable(parentId)}, {"title", title}, {"nodeKind", "folder"}};
  return identifier(
      c.post(project(projectId) + "/documents", std::move(body), idempotency(idempotencyKey)),
      "createFolder", {"document.id"});
}

Task<std::optional<std::string>> moveDocuments(ServiceClient& c, Ids documentIds,
                                               std::optional<std::string> parentId) {
  for (const std::string& id : documentIds) {
    json body = {{"parentId", nullable(parentId)}};
    Result<json> moved = co_await c.post(documentPath(id) + "/move", std::move(body));
    if (!moved.ok()) {
      co_return fail(std::move(moved).error());
    }
  }
  if (documentIds.empty()) {
    co_return std::optional<std::string>();
  }
  co_return std::optional<std::string>(documentIds.front());
}

Task<void> renameDocument(ServiceClient& c, std::string documentId, std::string title) {
  return nothing(c.put(documentPath(documentId), {{"title", title}}));
}

Task<std::string> reorderDocuments(ServiceClient& c, Ids documentIds,
                                   std::optional<std::string> targetDocumentId) {
  json body = {{"documentIds", documentIds}, {"targetDocumentId", nullable(targetDocumentId)}};
  Result<json> answered = co_await c.post(std::string(kApi) + "/documents/reorder", body);
  json answer = co_await runtime::orReturn(std::move(answered));
  Result<std::string> moved = pick(answer, "reorderDocuments", {"movedDocumentId"});
  if (moved.ok() || documentIds.empty()) {
    co_return moved;
  }
  co_return documentIds.front();
}

Task<Ids> trashDocument(ServiceClient& c, std::string documentId) {
  Result<json> answered = co_await c.del(documentPath(documentId));
  json answer = co_await runtime::orReturn(std::move(answered));
  json ids = member(answer, "trashedIds", json::array());
  Ids out;
  for (const auto& id : ids.is_array() ? ids : json::array()) {
    if (id.is_string()) {
      out.push_back(id.get<std::string>());
    }
  }
  co_return out;
}

Task<std::string> duplicateDocument(ServiceClient& c, std::string documentId) {
  return identifier(c.post(documentPath(documentId) + "/duplicate", json::object()),
                    "duplicateDocument", {"document.id"});
}

Task<SaveResult> saveDocumentContent(ServiceClient& c, std::string documentId, json contentJson,
                                     std::string contentText,
                                     std::optional<std::string> updatedAt) {
  json body = {{"contentJson", std::move(contentJson)},
               {"contentText", contentText},
               {"updatedAt", updatedAt.value_or(std::string(kTimeZero))}};
  Result<json> answered = co_await c.put(documentPath(documentId) + "/content", std::move(body));
  json answer = co_await runtime::orReturn(std::move(answered));
  co_return saveResultFromJson(answer);
}

Task<void> updateDocument(ServiceClient& c, std::string documentId, json fields) {
  return nothing(c.patch(documentPath(documentId), std::move(fields)));
}

Task<void> setDocumentsStatus(ServiceClient& c, Ids documentIds, std::string status) {
  return nothing(c.post(std::string(kApi) + "/documents/status",
                        {{"documentIds", documentIds}, {"status", status}}));
}

Task<ReplaceResult> replaceInDocuments(ServiceClient& c, std::string projectId, Ids documentIds,
                                       std::string query, std::string replacement,
                                       bool caseSensitive) {
  json body = {{"projectId", projectId},
               {"documentIds", documentIds},
               {"query", query},
               {"replacement", replacement},
               {"caseSensitive", caseSensitive}};
  Result<json> answered = co_await c.post(std::string(kApi) + "/documents/replace", body);
  json answer = co_await runtime::orReturn(std::move(answered));
  ReplaceResult result;
  result.updatedDocuments = member(answer, "updatedDocuments", json::array());
  json matches = member(answer, "replacedMatches", 0);
  result.replacedMatches = detail::jsonInt(matches).value_or(0);
  co_return result;
}

Task<std::optional<json>> readDocumentPulse(ServiceClient& c, std::string documentId) {
  Result<json> answered = co_await c.get(documentPath(documentId) + "/pulse");
  json answer = convertTimestamps(co_await runtime::orReturn(std::move(answered)));
  json pulse = member(answer, "pulse", nullptr);
  if (!pulse.is_object()) {
    co_return std::optional<json>();
  }
  co_return std::optional<json>(std::move(pulse));
}

Task<ProfileDocument> createCardProfileDocument(ServiceClient& c, std::string cardType,
                                                std::string cardId) {
  std::string collection;
  if (cardType == "character") {
    collection = "characters";
  } else if (cardType == "location") {
    collection = "locations";
  } else if (cardType == "charter") {
    collection = "charter";
  } else if (cardType == "source") {
    collection = "bibliography";
  } else {
    co_return fail(Error::invalid("Unknown card type: " + cardType));
  }
  Result<json> answered = co_await c.post(
      std::string(kApi) + "/" + collection + "/" + segment(cardId) + "/profile", json::object());
  json answer = co_await runtime::orReturn(std::move(answered));
  ProfileDocument doc;
  Result<std::string> id = pick(answer, "createCardProfileDocument", {"profileDocument.id"});
  doc.id = co_await runtime::orReturn(std::move(id));
  Result<std::string> parent =
      pick(answer, "createCardProfileDocument", {"profileDocument.parentId"});
  if (parent.ok()) {
    doc.parentId = *parent;
  }
  co_return doc;
}

// ---- versions and annotations

Task<void> createDocumentVersion(ServiceClient& c, std::string documentId, std::string summary) {
  return nothing(c.post(documentPath(documentId) + "/versions", {{"summary", summary}}));
}

Task<VersionContent> readDocumentVersion(ServiceClient& c, std::string versionId) {
  Result<json> answered =
      co_await c.get(std::string(kApi) + "/document-versions/" + segment(versionId));
  json answer = co_await runtime::orReturn(std::move(answered));
  json version = member(answer, "version", nullptr);
  if (!version.is_object()) {
    co_return fail(Error::invalid("the service's answer to readDocumentVersion has no `version`"));
  }
  json text = member(version, "contentText", "");
  co_return VersionContent{member(version, "contentJson", nullptr),
                           text.is_string() ? text.get<std::string>() : std::string()};
}

Task<void> restoreDocumentVersion(ServiceClient& c, std::string versionId) {
  return nothing(c.post(std::string(kApi) + "/document-versions/" + segment(versionId) + "/restore",
                        json::object()));
}

Task<std::string> createAnnotation(ServiceClient& c, std::string documentId, std::int64_t rangeFrom,
                                   std::int64_t rangeTo, std::string quote, std::string body) {
  json request = {{"rangeFrom", rangeFrom}, {"rangeTo", rangeTo}, {"quote", quote}, {"body", body}};
  return identifier(c.post(documentPath(documentId) + "/annotations", std::move(request)),
                    "createAnnotation", {"id"});
}

Task<void> updateAnnotationBody(ServiceClient& c, std::string annotationId, std::string body) {
  return nothing(
      c.patch(std::string(kApi) + "/annotations/" + segment(annotationId), {{"body", body}}));
}

Task<void> setAnnotationState(ServiceClient& c, std::string annotationId, std::string state) {
  return nothing(
      c.patch(std::string(kApi) + "/annotations/" + segment(annotationId), {{"state", state}}));
}

Task<std::optional<std::string>> deleteAnnotation(ServiceClient& c, std::string annotationId) {
  return identifierOrGone(c.del(std::string(kApi) + "/annotations/" + segment(annotationId)),
                          "deleteAnnotation", nullptr, annotationId);
}

// ---- trash

Task<TrashContents> listTrash(ServiceClient& c) {
  Result<json> answered = co_await c.get(std::string(kApi) + "/trash");
  json answer = co_await runtime::orReturn(std::move(answered));
  co_return TrashContents{member(answer, "documents", json::array()),
                          member(answer, "projects", json::array())};
}

namespace {
Task<std::string> trashAction(ServiceClient& c, std::string action, std::string kind,
                              std::string id, const char* operation, const char* field) {
  json body = {{"action", action}, {"kind", kind}, {"id", id}};
  return identifier(c.post(std::string(kApi) + "/trash", std::move(body)), operation, {field});
}
} // namespace

Task<std::string> restoreDocument(ServiceClient& c, std::string id) {
  return trashAction(c, "restore", "document", std::move(id), "restoreDocument", "restoredId");
}

Task<std::string> restoreProject(ServiceClient& c, std::string id) {
  return trashAction(c, "restore", "project", std::move(id), "restoreProject", "restoredId");
}

Task<std::string> deleteDocumentForever(ServiceClient& c, std::string id) {
  return trashAction(c, "delete", "document", std::move(id), "deleteDocumentForever", "deletedId");
}

Task<std::int64_t> emptyTrash(ServiceClient& c) {
  Result<json> answered = co_await c.del(std::string(kApi) + "/trash");
  json answer = co_await runtime::orReturn(std::move(answered));
  co_return detail::jsonInt(member(answer, "removed", 0)).value_or(0);
}

// ---- story cards

namespace {
Task<std::string> createCard(ServiceClient& c, std::string projectId, const char* collection,
                             json body, const char* operation) {
  return identifier(c.post(project(projectId) + "/" + collection, std::move(body)), operation,
                    {"createdId"});
}
std::string card(const char* collection, const std::string& id) {
  return std::string(kApi) + "/" + collection + "/" + segment(id);
}
} // namespace

Task<std::string> createCharacter(ServiceClient& c, std::string projectId) {
  return createCard(c, std::move(projectId), "characters", json::object(), "createCharacter");
}
Task<std::string> createLocation(ServiceClient& c, std::string projectId) {
  return createCard(c, std::move(projectId), "locations", json::object(), "createLocation");
}
Task<std::string> createSource(ServiceClient& c, std::string projectId) {
  return createCard(c, std::move(projectId), "bibliography", json::object(), "createSource");
}
Task<std::string> createCharterItem(ServiceClient& c, std::string projectId, std::string category) {
  return createCard(c, std::move(projectId), "charter", {{"category", category}},
                    "createCharterItem");
}

Task<void> updateCharacter(ServiceClient& c, std::string characterId, json fields) {
  return nothing(c.patch(card("characters", characterId), std::move(fields)));
}
Task<void> updateLocation(ServiceClient& c, std::string locationId, json fields) {
  return nothing(c.patch(card("locations", locationId), std::move(fields)));
}
Task<void> updateSource(ServiceClient& c, std::string bibliographyItemId, json fields) {
  return nothing(c.patch(card("bibliography", bibliographyItemId), std::move(fields)));
}
Task<void> updateCharterItem(ServiceClient& c, std::string charterItemId, json fields) {
  return nothing(c.patch(card("charter", charterItemId), std::move(fields)));
}

Task<void> deleteCharacter(ServiceClient& c, std::string id) {
  return nothing(c.del(card("characters", id)));
}
Task<void> deleteLocation(ServiceClient& c, std::string id) {
  return nothing(c.del(card("locations", id)));
}
Task<void> deleteSource(ServiceClient& c, std::string id) {
  return nothing(c.del(card("bibliography", id)));
}
Task<void> deleteCharterItem(ServiceClient& c, std::string id) {
  return nothing(c.del(card("charter", id)));
}

namespace {
Task<json> deleteMany(ServiceClient& c, const char* collection, Ids ids) {
  json body = {{"ids", ids}};
  Result<json> answered =
      co_await c.post(std::string(kApi) + "/" + collection + "/delete", std::move(body));
  json answer = co_await runtime::orReturn(std::move(answered));
  co_return member(answer, "deleted", nullptr);
}
} // namespace

Task<json> deleteCharacters(ServiceClient& c, Ids ids) {
  return deleteMany(c, "characters", std::move(ids));
}
Task<json> deleteLocations(ServiceClient& c, Ids ids) {
  return deleteMany(c, "locations", std::move(ids));
}
Task<json> deleteCharterItems(ServiceClient& c, Ids ids) {
  return deleteMany(c, "charter", std::move(ids));
}

Task<void> mergeCharacters(ServiceClient& c, std::string targetId, std::string duplicateId) {
  return nothing(c.post(std::string(kApi) + "/characters/merge",
                        {{"targetId", targetId}, {"duplicateId", duplicateId}}));
}
Task<void> mergeLocations(ServiceClient& c, std::string targetId, std::string duplicateId) {
  return nothing(c.post(std::string(kApi) + "/locations/merge",
                        {{"targetId", targetId}, {"duplicateId", duplicateId}}));
}

Task<void> deleteCharacterEvidence(ServiceClient& c, std::string characterId,
                                   std::string evidenceId) {
  return nothing(c.del(card("characters", characterId) + "/evidence/" + segment(evidenceId)));
}
Task<void> deleteLocationEvidence(ServiceClient& c, std::string locationId,
                                  std::string evidenceId) {
  return nothing(c.del(card("locations", locationId) + "/evidence/" + segment(evidenceId)));
}
Task<void> setCharacterEvidenceStatus(ServiceClient& c, std::string characterId,
                                      std::string evidenceId, std::string status) {
  return nothing(c.patch(card("characters", characterId) + "/evidence/" + segment(evidenceId),
                         {{"status", status}}));
}
Task<void> setLocationEvidenceStatus(ServiceClient& c, std::string locationId,
                                     std::string evidenceId, std::string status) {
  return nothing(c.patch(card("locations", locationId) + "/evidence/" + segment(evidenceId),
                         {{"status", status}}));
}

Task<void> reorderCards(ServiceClient& c, std::string kind, Ids ids) {
  return nothing(c.post(std::string(kApi) + "/cards/reorder", {{"kind", kind}, {"ids", ids}}));
}

// ---- editorial desk

Task<void> createChecklistItem(ServiceClient& c, std::string projectId,
                               std::optional<std::string> documentId, std::string title,
                               std::string description, std::string category) {
  json body = {{"documentId", nullable(documentId)},
               {"title", title},
               {"description", description},
               {"category", category}};
  return nothing(c.post(project(projectId) + "/checklist", std::move(body)));
}

Task<void> updateChecklistItem(ServiceClient& c, std::string itemId, std::string title,
                               std::string description, std::string category) {
  json body = {{"title", title}, {"description", description}, {"category", category}};
  return nothing(c.patch(card("checklist", itemId), std::move(body)));
}

Task<void> setChecklistItemState(ServiceClient& c, std::string itemId, std::string state) {
  return nothing(c.patch(card("checklist", itemId), {{"state", state}}));
}

Task<void> deleteChecklistItem(ServiceClient& c, std::string itemId) {
  return nothing(c.del(card("checklist", itemId)));
}

Task<void> saveGoal(ServiceClient& c, std::string projectId, json goal) {
  return nothing(c.post(project(projectId) + "/goals", std::move(goal)));
}

Task<void> deleteGoal(ServiceClient& c, std::string goalId) {
  return nothing(c.del(card("goals", goalId)));
}

// ---- assistant

Task<void> deleteThread(ServiceClient& c, std::string threadId) {
  return nothing(c.del(card("ai/threads", threadId)));
}

Task<void> renameThread(ServiceClient& c, std::string threadId, std::string title) {
  return nothing(c.patch(card("ai/threads", threadId), {{"title", title}}));
}

Task<std::optional<std::string>> branchThread(ServiceClient& c, std::string threadId,
                                              std::string uptoMessageId) {
  json body = {{"threadId", threadId}, {"uptoMessageId", uptoMessageId}};
  return identifierOrGone(c.post(std::string(kApi) + "/ai/threads/branch", std::move(body)),
                          "branchThread", "threadId", {});
}

Task<json> readProjectUsage(ServiceClient& c, std::string projectId) {
  return c.get(project(projectId) + "/usage");
}

Task<json> saveUserSettings(ServiceClient& c, json settings) {
  json body = {{"settings", std::move(settings)}};
  Result<json> answered = co_await c.put(std::string(kApi) + "/settings", std::move(body));
  json answer = co_await runtime::orReturn(std::move(answered));
  co_return member(answer, "settings", nullptr);
}

Task<ResearchAnswer> runResearch(ServiceClient& c, std::string projectId, json config,
                                 json request) {
  json body = {{"config", std::move(config)}, {"request", std::move(request)}};
  Result<json> answered = co_await c.post(project(projectId) + "/research", std::move(body));
  json answer = co_await runtime::orReturn(std::move(answered));
  json ok = member(answer, "ok", false);
  co_return ResearchAnswer{ok.is_boolean() && ok.get<bool>(), member(answer, "results", nullptr)};
}

Task<json> suggestDocument(ServiceClient& c, std::string projectId, std::string nodeKind,
                           std::optional<std::string> parentId, std::string title,
                           std::string markdown) {
  json body = {{"kind", "document"},
               {"nodeKind", nodeKind},
               {"parentId", nullable(parentId)},
               {"title", title},
               {"markdown", markdown}};
  Result<json> answered = co_await c.post(project(projectId) + "/suggestions", std::move(body));
  json answer = co_await runtime::orReturn(std::move(answered));
  co_return member(answer, "created", nullptr);
}

Task<void> suggestChecklistItem(ServiceClient& c, std::string projectId,
                                std::optional<std::string> documentId, std::string title,
                                std::string description, std::string category) {
  json body = {{"kind", "checklist"},
               {"documentId", nullable(documentId)},
               {"title", title},
               {"description", description},
               {"category", category}};
  return nothing(c.post(project(projectId) + "/suggestions", std::move(body)));
}

Task<void> suggestSource(ServiceClient& c, std::string projectId,
                         std::optional<std::string> documentId, json request, json result) {
  json body = {{"kind", "source"},
               {"documentId", nullable(documentId)},
               {"request", std::move(request)},
               {"result", std::move(result)}};
  return nothing(c.post(project(projectId) + "/suggestions", std::move(body)));
}

// ---- announcements

Task<json> listAnnouncements(ServiceClient& c) {
  Result<json> answered = co_await c.get(std::string(kApi) + "/announcements");
  json answer = co_await runtime::orReturn(std::move(answered));
  if (answer.is_array()) {
    co_return answer;
  }
  co_return member(answer, "announcements", json::array());
}

namespace {
Task<void> announcementAction(ServiceClient& c, json body) {
  return nothing(c.post(std::string(kApi) + "/announcements", std::move(body)));
}
} // namespace

Task<void> markAnnouncementsRead(ServiceClient& c, Ids ids) {
  return announcementAction(c, {{"action", "read"}, {"ids", ids}});
}
Task<void> dismissAnnouncement(ServiceClient& c, std::string id) {
  return announcementAction(c, {{"action", "dismiss"}, {"id", id}});
}
Task<void> hideAnnouncement(ServiceClient& c, std::string id) {
  return announcementAction(c, {{"action", "hide"}, {"id", id}});
}

} // namespace wrendle::client::service::api
