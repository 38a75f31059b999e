#include "client/workspace/navigator.hpp"

#include "base/log.hpp"
#include "client/core.hpp"
#include "client/offline/offline_error.hpp"
#include "client/service/operations.hpp"
#include "client/store/args.hpp"
#include "client/workspace/language.hpp"
#include "client/workspace/moves.hpp"

#include <algorithm>
#include <utility>

namespace wrendle::client::workspace {

using frame::SaveScope;
using frame::SaveState;
using i18n::tr;
using nlohmann::json;
using runtime::Task;
namespace api = service::api;

namespace {

json optionalJson(const std::optional<std::string>& value) {
  return value ? json(*value) : json();
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

json selectionJson(const Selection& s) {
  return {{"projectId", optionalJson(s.projectId)},
          {"folderId", optionalJson(s.folderId)},
          {"documentId", optionalJson(s.documentId)},
          {"selectedIds", s.selectedIds},
          {"anchorId", optionalJson(s.anchorId)},
          {"mode", s.mode},
          {"projectTab", s.projectTab}};
}

json projectJsonById(const json& projects, std::string_view id) {
  if (projects.is_array()) {
    for (const json& p : projects) {
      if (p.is_object() && p.value("id", "") == id) {
        return p;
      }
    }
  }
  return nullptr;
}

// The list with `project` in place of the one with its id, or appended when new.
json withProject(json projects, json project) {
  if (!projects.is_array()) {
    projects = json::array();
  }
  const std::string id = project.value("id", "");
  for (json& p : projects) {
    if (p.is_object() && p.value("id", "") == id) {
      p = std::move(project);
      return projects;
    }
  }
  projects.push_back(std::move(project));
  return projects;
}

} // namespace

json toJson(const NavigatorState& state) {
  json library = json::array();
  for (const LibraryRow& row : state.projects) {
    library.push_back({{"id", row.id},
                       {"name", row.name},
                       {"kind", row.kind},
                       {"language", row.language},
                       {"detectedLanguage", optionalJson(row.detectedLanguage)},
                       {"isSample", row.isSample},
                       {"documentCount", row.documentCount}});
  }
  json tree;
  if (state.tree) {
    json systemFolders = json::array();
    for (const SystemFolder& f : state.tree->systemFolders) {
      systemFolders.push_back({{"id", f.id}, {"role", f.role}, {"count", f.count}});
    }
    json folders = json::array();
    for (const TreeFolder& f : state.tree->folders) {
      folders.push_back({{"id", f.id}, {"title", f.title}, {"depth", f.depth}});
    }
    tree = {{"brief", std::string(toString(state.tree->brief))},
            {"systemFolders", std::move(systemFolders)},
            {"folders", std::move(folders)}};
  }
  json listing;
  if (state.listing) {
    json rows = json::array();
    for (const ListingRow& row : state.listing->rows) {
      const bool document = row.kind == ListingRow::Kind::Document;
      rows.push_back({{"kind", document ? "document" : "section"},
                      {"id", row.id},
                      {"title", row.title},
                      {"depth", row.depth},
                      {"status", document ? json(row.status) : json()},
                      {"count", document ? json() : json(row.count)}});
    }
    listing = {{"folderId", optionalJson(state.listing->folderId)},
               {"title", state.listing->title},
               {"editable", state.listing->editable},
               {"rows", std::move(rows)}};
  }
  json creating;
  if (state.creating) {
    creating = {{"kind", state.creating->kind},
                {"folderId", optionalJson(state.creating->folderId)}};
  }
  json notice;
  if (state.notice) {
    notice = {{"serial", state.notice->serial},
              {"title", state.notice->title},
              {"kind", state.notice->kind},
              {"id", state.notice->id}};
  }
  json reading;
  if (state.reading) {
    json documents = json::array();
    for (const ReadingDocument& d : state.reading->documents) {
      documents.push_back(
          {{"id", d.id}, {"title", d.title}, {"status", d.status}, {"text", d.text}});
    }
    reading = {{"documents", std::move(documents)},
               {"words", state.reading->words},
               {"chars", state.reading->characters}};
  }
  return {{"projects", std::move(library)},  {"selection", selectionJson(state.selection)},
          {"tree", std::move(tree)},         {"listing", std::move(listing)},
          {"creating", std::move(creating)}, {"notice", std::move(notice)},
          {"trashFlash", state.trashFlash},  {"reading", std::move(reading)}};
}

std::vector<LibraryRow> libraryOf(const json& projects, const std::vector<ProjectIndex>& index) {
  std::vector<LibraryRow> rows;
  rows.reserve(index.size());
  for (const ProjectIndex& p : index) {
    LibraryRow row{
        p.id, p.name, p.kind, p.language, std::nullopt, p.isSample, topLevelDocumentCount(p)};
    if (p.language == "auto") {
      const std::string detected = detectProjectLanguage(projectJsonById(projects, p.id));
      if (detected != "auto") {
        row.detectedLanguage = detected;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

NavigatorState describe(const json& projects, const std::vector<ProjectIndex>& index,
                        const Selection& selection) {
  NavigatorState state;
  state.selection = selection;
  const ProjectIndex* project = nullptr;
  for (const ProjectIndex& p : index) {
    if (selection.projectId && p.id == *selection.projectId) {
      project = &p;
    }
  }
  if (project == nullptr) {
    return state;
  }
  state.tree = TreeView{project->briefState(), systemFolders(*project), folderTree(*project)};
  ListingView listingView;
  listingView.folderId = selection.folderId;
  listingView.title = project->name;
  if (selection.folderId) {
    if (const Node* folder = project->find(*selection.folderId)) {
      listingView.title = folder->title;
      listingView.editable = !folder->isSystem();
    }
  }
  listingView.rows = listing(*project, selection.folderId);
  state.listing = std::move(listingView);
  if (selection.mode == "document" && selection.selectedIds.size() > 1) {
    state.reading = combinedReading(projectJsonById(projects, project->id), selection.selectedIds);
  }
  return state;
}

// ---- the navigator

Navigator::Navigator(World world)
    : loop_(world.loop), workspace_(world.workspace), api_(world.api), device_(world.device),
      status_(world.status), offline_(world.offline), treeOps_(world.treeOps),
      network_(world.network) {
  workspace_.onData([this] { workspaceChanged(); });
  if (workspace_.workspace()) {
    workspaceChanged();
  }
}

Navigator::~Navigator() {
  workspace_.onData(nullptr);
}

const json& Navigator::projects() const {
  static const json kNone = json::array();
  return workspace_.workspace() ? workspace_.workspace()->projects : kNone;
}

const ProjectIndex* Navigator::project(const std::optional<std::string>& id) const {
  if (!id) {
    return nullptr;
  }
  for (const ProjectIndex& p : index_) {
    if (p.id == *id) {
      return &p;
    }
  }
  return nullptr;
}

void Navigator::setProjects(json projects) {
  workspace_.bump();
  workspace_.setProjects(std::move(projects)); // calls workspaceChanged
}

// New data: index it, restore the selection on the first load, keep the current one while its
// nodes exist (else the same fallbacks as a restore).
void Navigator::workspaceChanged() {
  shown_ = offline::applyOverlay(projects(), overlay_).projects;
  index_ = indexProjects(shown_);
  library_ = libraryOf(shown_, index_);
  Selection next;
  const bool first = !restored_;
  if (first) {
    restored_ = true;
    next = restoreSelection(index_, device_.savedSelection());
  } else {
    next = state_.selection;
    const ProjectIndex* p = project(next.projectId);
    const bool folderGone = next.folderId && (p == nullptr || p->find(*next.folderId) == nullptr);
    const bool documentGone =
        next.documentId && (p == nullptr || p->find(*next.documentId) == nullptr);
    if (p == nullptr || folderGone || documentGone) {
      next = restoreSelection(index_, savedForm(next));
    } else {
      std::erase_if(next.selectedIds,
                    [p](const std::string& id) { return p->find(id) == nullptr; });
      if (next.anchorId && p->find(*next.anchorId) == nullptr) {
        next.anchorId.reset();
      }
    }
  }
  select(std::move(next));
  if (first && firstShown_) {
    firstShown_();
  }
}

Task<void> Navigator::refreshOverlay() {
  Result<offline::Overlay> read = co_await offline_.readOverlay();
  if (!read.ok()) {
    co_return; // the store answers nothing when unavailable; the last overlay holds
  }
  overlay_ = std::move(read).value();
  if (workspace_.workspace()) {
    workspaceChanged();
  }
}

Task<void> Navigator::followReplay(std::map<std::string, std::string> idMap) {
  remapSelection(idMap);
  const ReloadTarget keep;
  Result<bool> reloaded = co_await reloadAndSelect(keep);
  (void)reloaded;
  co_await refreshOverlay();
}

Task<bool> Navigator::settle(ReloadTarget target) {
  co_await refreshOverlay();
  Result<bool> reloaded = co_await reloadAndSelect(std::move(target));
  co_return reloaded.ok() && *reloaded;
}

void Navigator::select(Selection next) {
  NavigatorState described = describe(shown_, index_, next);
  described.projects = library_;
  described.creating = state_.creating;
  described.notice = state_.notice;
  described.trashFlash = state_.trashFlash;
  state_ = std::move(described);
  device_.keepSelection(savedForm(state_.selection));
  publish();
}

void Navigator::publish() {
  view_.show(state_);
  std::vector<std::string> language;
  for (const LibraryRow& row : state_.projects) {
    if (row.id == state_.selection.projectId) {
      const std::string& code =
          row.language == "auto" ? row.detectedLanguage.value_or("auto") : row.language;
      if (code != "auto") {
        language.push_back(code);
      }
    }
  }
  if (language_ != language) {
    language_ = language;
    if (languageChanged_) {
      languageChanged_(language);
    }
  }
  if (published_) {
    published_();
  }
}

void Navigator::report(SaveState state, SaveScope scope, std::optional<i18n::Message> text) {
  status_.report(state, scope, std::move(text));
}

// ---- selection

void Navigator::selectProject(const std::string& projectId) {
  if (const ProjectIndex* p = project(projectId)) {
    select(workspace::selectProject(*p, state_.selection));
  }
}

Task<void> Navigator::selectProjectView(std::string projectId, std::string tab) {
  const ProjectIndex* p = project(projectId);
  if (p == nullptr || !isProjectTab(tab)) {
    co_return;
  }
  Selection next = state_.selection;
  if (next.projectId != projectId) {
    next = workspace::selectProject(*p, next);
  }
  next.mode = "project";
  next.projectTab = tab;
  const bool needsBrief = tab == "brief" && p->brief() == nullptr;
  select(std::move(next));
  if (!needsBrief) {
    co_return;
  }
  Result<std::string> created = co_await api::createProjectBrief(api_, projectId);
  if (!created.ok()) {
    log::warn("navigator", "could not create the project brief: " + created.error().message);
    co_return;
  }
  ReloadTarget target;
  target.projectId = projectId;
  target.mode = "project";
  Result<bool> reloaded = co_await reloadAndSelect(std::move(target));
  (void)reloaded;
}

void Navigator::selectFolder(const std::string& folderId, bool shift) {
  const ProjectIndex* p = project(state_.selection.projectId);
  if (p == nullptr) {
    return;
  }
  FolderChoice choice = workspace::selectFolder(*p, state_.selection, folderId, shift);
  select(std::move(choice.selection));
}

void Navigator::selectDocument(const std::string& documentId, bool toggle, bool range) {
  const ProjectIndex* p = project(state_.selection.projectId);
  if (p == nullptr) {
    return;
  }
  select(workspace::selectDocument(*p, state_.selection, documentId, toggle, range));
}

void Navigator::remapSelection(const std::map<std::string, std::string>& idMap) {
  select(remapIds(state_.selection, idMap));
}

// ---- reloads

void Navigator::selectAfterReload(const ReloadTarget& target) {
  // Where the reload leaves the selection: the target's nodes, else the current ones, with the
  // restore's fallbacks when they are gone.
  Selection wantedSelection = state_.selection;
  if (target.projectId && target.projectId != wantedSelection.projectId) {
    wantedSelection.projectId = target.projectId;
    wantedSelection.folderId.reset();
    wantedSelection.documentId.reset();
  }
  if (target.folderId || target.documentId) {
    wantedSelection.folderId = target.folderId;
  }
  if (target.documentId) {
    wantedSelection.documentId = target.documentId;
  }
  wantedSelection.mode = target.mode;
  json saved = savedForm(wantedSelection);
  if (wantedSelection.mode == "document" && !wantedSelection.documentId) {
    saved["selectionMode"] = "document";
  }
  Selection restored = restoreSelection(index_, saved);
  if (restored.documentId == state_.selection.documentId &&
      restored.projectId == state_.selection.projectId && !target.documentId) {
    restored.selectedIds = state_.selection.selectedIds; // a reload keeps a multiple selection
    restored.anchorId = state_.selection.anchorId;
  }
  select(std::move(restored));
}

Task<bool> Navigator::reloadAndSelect(ReloadTarget target) {
  const std::uint64_t started = workspace_.bump();
  const std::optional<std::string> wanted =
      target.projectId ? target.projectId : state_.selection.projectId;
  json next = projects();
  if (wanted) {
    Result<std::optional<json>> loaded = co_await api::loadProject(api_, *wanted);
    if (!loaded.ok()) {
      log::info("navigator", "reload failed: " + loaded.error().message);
      if (offline::isOfflineError(loaded.error(), network_)) {
        co_await refreshOverlay(); // the queued changes over what is in memory
        selectAfterReload(target);
      }
      co_return false;
    }
    if (workspace_.changes() != started || replaying()) {
      co_return false;
    }
    if (loaded->has_value()) {
      tasks_.spawn(offline_.mirrorProject(**loaded));
      next = withProject(std::move(next), std::move(**loaded));
    } else {
      // The project is gone: the whole list decides.
      Result<json> list = co_await api::listProjects(api_);
      if (!list.ok() || workspace_.changes() != started) {
        co_return false;
      }
      next = std::move(list).value();
    }
  } else {
    Result<json> list = co_await api::listProjects(api_);
    if (!list.ok()) {
      log::info("navigator", "reload failed: " + list.error().message);
      if (offline::isOfflineError(list.error(), network_)) {
        co_await refreshOverlay();
        selectAfterReload(target);
      }
      co_return false;
    }
    if (workspace_.changes() != started || replaying()) {
      co_return false;
    }
    next = std::move(list).value();
    if (next.is_array() && !next.empty()) {
      tasks_.spawn(offline_.mirrorProject(next.front()));
    }
  }
  workspace_.setProjects(std::move(next));
  selectAfterReload(target);
  co_return true;
}

Task<void> Navigator::resync() {
  const std::uint64_t started = workspace_.bump();
  Result<json> list = co_await api::listProjects(api_);
  if (!list.ok()) {
    log::warn("navigator", "Could not resync workspace: " + list.error().message);
    co_return;
  }
  if (workspace_.changes() != started) {
    co_return;
  }
  workspace_.setProjects(std::move(list).value());
}

// ---- tree changes

Task<void> Navigator::createDocument(std::optional<std::optional<std::string>> folder) {
  const ProjectIndex* p = project(state_.selection.projectId);
  if (p == nullptr) {
    co_return;
  }
  const std::string projectId = p->id;
  const std::optional<std::string> folderId =
      folder ? *folder : currentFolderForCreate(*p, state_.selection);
  if (folderId) {
    const Node* node = p->find(*folderId);
    if (node == nullptr || !node->folder) {
      co_return;
    }
    if (node->isSystem()) {
      report(SaveState::Error, SaveScope::Document, tr("Create profile documents from cards"));
      co_return;
    }
  }
  report(SaveState::Saving, SaveScope::Document, tr("Creating document..."));
  state_.creating = Creating{"document", folderId};
  publish();
  const std::optional<std::string> noTitle;
  Result<std::string> created = co_await treeOps_.createDocument(projectId, folderId, noTitle);
  state_.creating.reset();
  publish();
  if (!created.ok()) {
    log::warn("navigator", "could not create a document: " + created.error().message);
    report(SaveState::Error, SaveScope::Document, tr("Could not create document"));
    co_return;
  }
  ReloadTarget target{*created, projectId, folderId, "document"};
  Result<bool> settled = co_await settle(std::move(target));
  (void)settled;
  report(SaveState::Saved, SaveScope::Document, tr("Created document"));
}

Task<void> Navigator::createFolder(std::optional<std::string> parentId, std::string title) {
  const ProjectIndex* p = project(state_.selection.projectId);
  if (p == nullptr) {
    co_return;
  }
  const std::string projectId = p->id;
  if (parentId) {
    const Node* node = p->find(*parentId);
    if (node == nullptr || !node->folder) {
      co_return;
    }
    if (node->isSystem()) {
      report(SaveState::Error, SaveScope::Project, tr("System folders are managed from cards"));
      co_return;
    }
  }
  report(SaveState::Saving, SaveScope::Project, tr("Creating folder..."));
  state_.creating = Creating{"folder", parentId};
  publish();
  std::string name = trimmed(title);
  Result<std::string> created = co_await treeOps_.createFolder(projectId, parentId, name);
  state_.creating.reset();
  publish();
  if (!created.ok()) {
    log::warn("navigator", "could not create a folder: " + created.error().message);
    report(SaveState::Error, SaveScope::Project, tr("Could not create folder"));
    co_return;
  }
  ReloadTarget reloadTarget{};
  Result<bool> settled = co_await settle(std::move(reloadTarget));
  (void)settled;
  report(SaveState::Saved, SaveScope::Project, tr("Created folder"));
}

Task<void> Navigator::rename(std::string id, std::string title) {
  const ProjectIndex* p = project(state_.selection.projectId);
  const Node* node = p ? p->find(id) : nullptr;
  const std::string name = trimmed(title);
  if (node == nullptr || node->isSystem() || name.empty() || name == node->title) {
    co_return;
  }
  report(SaveState::Saving, SaveScope::Project, {});
  Result<void> renamed = co_await treeOps_.rename(id, name);
  if (!renamed.ok()) {
    log::warn("navigator", "could not rename: " + renamed.error().message);
    report(SaveState::Error, SaveScope::Project, {});
    co_return;
  }
  ReloadTarget reloadTarget{};
  Result<bool> settled = co_await settle(std::move(reloadTarget));
  (void)settled;
  report(SaveState::Saved, SaveScope::Project, {});
}

Task<void> Navigator::renameProject(std::string projectId, std::string name) {
  const ProjectIndex* p = project(projectId);
  const std::string trimmedName = trimmed(name);
  if (p == nullptr || trimmedName.empty() || trimmedName == p->name) {
    co_return;
  }
  report(SaveState::Saving, SaveScope::Project, {});
  Result<void> renamed = co_await api::renameProject(api_, projectId, trimmedName);
  if (!renamed.ok()) {
    log::warn("navigator", "could not rename the project: " + renamed.error().message);
    report(SaveState::Error, SaveScope::Project, {});
    co_return;
  }
  ReloadTarget reloadTarget{{}, projectId, {}, "document"};
  Result<bool> reloaded = co_await reloadAndSelect(std::move(reloadTarget));
  (void)reloaded;
  report(SaveState::Saved, SaveScope::Project, {});
}

Task<void> Navigator::duplicate(std::string documentId) {
  const ProjectIndex* p = project(state_.selection.projectId);
  if (p == nullptr || p->find(documentId) == nullptr) {
    co_return;
  }
  const std::string projectId = p->id;
  report(SaveState::Saving, SaveScope::Document, tr("Duplicating..."));
  Result<std::string> copy = co_await api::duplicateDocument(api_, documentId);
  if (!copy.ok()) {
    log::warn("navigator", "could not duplicate: " + copy.error().message);
    report(SaveState::Error, SaveScope::Document, tr("Could not duplicate"));
    co_return;
  }
  ReloadTarget reloadTarget{*copy, projectId, state_.selection.folderId};
  Result<bool> reloaded = co_await reloadAndSelect(std::move(reloadTarget));
  (void)reloaded;
  report(SaveState::Saved, SaveScope::Document, tr("Duplicated"));
}

Task<void> Navigator::trash(std::string id) {
  const ProjectIndex* p = project(state_.selection.projectId);
  const Node* node = p ? p->find(id) : nullptr;
  if (node == nullptr || node->isSystem()) {
    co_return;
  }
  const std::string projectId = p->id;
  const std::string title = node->title;
  const std::vector<std::string> removed = subtree(*p, id);
  setProjects(
      withProject(projects(), withoutNodes(projectJsonById(projects(), projectId), removed)));
  const ProjectIndex* remaining = project(projectId);
  if (remaining != nullptr) {
    select(selectionAfterTrash(*remaining, state_.selection, removed));
  }
  report(SaveState::Saving, SaveScope::Document, tr("Moving to Trash..."));
  Result<offline::Ids> trashed = co_await treeOps_.trash(id);
  if (!trashed.ok()) {
    log::warn("navigator", "could not move to the trash: " + trashed.error().message);
    report(SaveState::Error, SaveScope::Document, tr("Could not move to Trash"));
    co_await resync();
    co_return;
  }
  ReloadTarget target{state_.selection.documentId, projectId, state_.selection.folderId};
  Result<bool> settled = co_await settle(std::move(target));
  (void)settled;
  report(SaveState::Saved, SaveScope::Document, tr("Moved to Trash"));
  state_.notice = TrashNotice{++serials_, title, "document", id};
  ++state_.trashFlash;
  publish();
}

Task<void> Navigator::undoTrash(std::int64_t serial) {
  if (!state_.notice || state_.notice->serial != serial) {
    co_return;
  }
  const TrashNotice notice = *state_.notice;
  state_.notice.reset();
  publish();
  if (notice.kind == "project") {
    Result<std::string> restored = co_await api::restoreProject(api_, notice.id);
    if (!restored.ok()) {
      log::warn("navigator", "could not restore the project: " + restored.error().message);
      co_return;
    }
    ReloadTarget reloadTarget{{}, notice.id, {}, "document"};
    Result<bool> reloaded = co_await reloadAndSelect(std::move(reloadTarget));
    (void)reloaded;
    co_return;
  }
  Result<std::string> restored = co_await api::restoreDocument(api_, notice.id);
  if (!restored.ok()) {
    log::warn("navigator", "could not restore the document: " + restored.error().message);
    co_return;
  }
  ReloadTarget reloadTarget{notice.id};
  Result<bool> reloaded = co_await reloadAndSelect(std::move(reloadTarget));
  (void)reloaded;
}

Task<void> Navigator::removeProject(std::string projectId) {
  const ProjectIndex* p = project(projectId);
  if (p == nullptr) {
    co_return;
  }
  const bool sample = p->isSample;
  const std::string name = p->name;
  std::optional<std::string> other;
  for (const ProjectIndex& candidate : index_) {
    if (candidate.id != projectId) {
      other = candidate.id;
      break;
    }
  }
  json without = json::array();
  for (const json& record : projects()) {
    if (record.value("id", "") != projectId) {
      without.push_back(record);
    }
  }
  setProjects(std::move(without));
  if (const ProjectIndex* next = project(other)) {
    select(workspace::selectProject(*next, state_.selection));
  }
  report(SaveState::Saving, SaveScope::Project,
         sample ? tr("Removing sample...") : tr("Moving to Trash..."));
  Result<std::string> removed = Error::internal("not sent");
  if (sample) {
    removed = co_await api::deleteProject(api_, projectId);
  } else {
    removed = co_await api::trashProject(api_, projectId);
  }
  if (!removed.ok()) {
    log::warn("navigator", "could not remove the project: " + removed.error().message);
    report(SaveState::Error, SaveScope::Project,
           sample ? tr("Could not remove sample") : tr("Could not move to Trash"));
    co_await resync();
    co_return;
  }
  ReloadTarget reloadTarget{{}, other, {}, "document"};
  Result<bool> reloaded = co_await reloadAndSelect(std::move(reloadTarget));
  (void)reloaded;
  if (sample) {
    report(SaveState::Saved, SaveScope::Project, tr("Sample removed"));
    co_return;
  }
  report(SaveState::Saved, SaveScope::Project, tr("Moved to Trash"));
  state_.notice = TrashNotice{++serials_, name, "project", projectId};
  ++state_.trashFlash;
  publish();
}

Task<void> Navigator::move(std::vector<std::string> ids, bool before,
                           std::optional<std::string> target) {
  const ProjectIndex* p = project(state_.selection.projectId);
  if (p == nullptr || (before && !target)) {
    co_return;
  }
  const std::string projectId = p->id;
  const MoveTarget where = before ? MoveTarget::before(*target) : MoveTarget::into(target);
  std::optional<std::vector<Node>> moved = optimisticMove(*p, ids, where);
  if (!moved) {
    co_return;
  }
  setProjects(withProject(projects(), withNodes(projectJsonById(projects(), projectId), *moved)));
  select(state_.selection);
  report(SaveState::Saving, SaveScope::Project, tr("Moving documents..."));
  Result<void> sent = Result<void>();
  if (before) {
    const std::optional<std::string> targetId = target;
    Result<std::string> reordered = co_await treeOps_.reorder(ids, targetId);
    if (!reordered.ok()) {
      sent = std::move(reordered).error();
    }
  } else {
    Result<std::optional<std::string>> into = co_await treeOps_.move(ids, target);
    if (!into.ok()) {
      sent = std::move(into).error();
    }
  }
  if (!sent.ok()) {
    log::warn("navigator", "could not move documents: " + sent.error().message);
    report(SaveState::Error, SaveScope::Project, tr("Could not move documents"));
    co_await resync();
    co_return;
  }
  ReloadTarget reloadTarget{};
  Result<bool> settled = co_await settle(std::move(reloadTarget));
  (void)settled;
  report(SaveState::Saved, SaveScope::Project, tr("Moved documents"));
}

void Navigator::reorderProjects(std::vector<std::string> projectIds) {
  std::vector<std::string> current;
  for (const ProjectIndex& p : index_) {
    current.push_back(p.id);
  }
  std::vector<std::string> next = reorderedProjectIds(current, projectIds);
  if (next == current) {
    return;
  }
  setProjects(reorderedProjects(projects(), projectIds));
  tasks_.spawn(reorderProjectsTask(this, std::move(next)));
}

Task<void> Navigator::reorderProjectsTask(Navigator* self, std::vector<std::string> ids) {
  Result<void> sent = co_await api::reorderProjects(self->api_, std::move(ids));
  if (!sent.ok()) {
    log::warn("navigator", "Could not reorder projects: " + sent.error().message);
  }
}

Task<void> Navigator::createProject(std::string name, std::string kind, std::string brief) {
  report(SaveState::Saving, SaveScope::Project, tr("Creating project..."));
  Result<std::string> created =
      co_await api::createProject(api_, trimmed(name), std::move(kind), trimmed(brief));
  if (!created.ok()) {
    log::warn("navigator", "could not create a project: " + created.error().message);
    report(SaveState::Error, SaveScope::Project, tr("Could not create project"));
    co_return;
  }
  state_.selection.projectTab = "brief";
  ReloadTarget reloadTarget{{}, *created, {}, "document"};
  Result<bool> reloaded = co_await reloadAndSelect(std::move(reloadTarget));
  (void)reloaded;
  report(SaveState::Saved, SaveScope::Project, tr("Created project"));
}

Task<void> Navigator::createSample() {
  report(SaveState::Saving, SaveScope::Project, tr("Loading sample project..."));
  Result<std::string> created = co_await api::createSampleProject(api_);
  if (!created.ok()) {
    log::warn("navigator", "could not load the sample: " + created.error().message);
    report(SaveState::Error, SaveScope::Project, tr("Could not load sample project"));
    co_return;
  }
  state_.selection.projectTab = "brief";
  ReloadTarget reloadTarget{{}, *created, {}, "document"};
  Result<bool> reloaded = co_await reloadAndSelect(std::move(reloadTarget));
  (void)reloaded;
  report(SaveState::Saved, SaveScope::Project, tr("Sample project ready"));
}

Task<void> Navigator::setLanguage(std::string projectId, std::string language) {
  if (project(projectId) == nullptr) {
    co_return;
  }
  Result<void> set = co_await api::setProjectLanguage(api_, projectId, language);
  if (!set.ok()) {
    log::warn("navigator", "could not set the project's language: " + set.error().message);
    report(SaveState::Error, SaveScope::Project, {});
    co_return;
  }
  json record = projectJsonById(projects(), projectId);
  if (record.is_object()) {
    record["language"] = language;
    setProjects(withProject(projects(), std::move(record)));
  }
}

// ---- the store and the intents

NavigatorStore::NavigatorStore(ui::PageStream& stream, Navigator& navigator)
    : navigator_(navigator), store_(stream, std::string(kNavigatorStore), navigator.state()),
      live_(navigator_.view().connect([this](const NavigatorState& s) { store_.publish(s); })) {}

namespace {

std::vector<std::string> stringsOf(const json& args, std::string_view key, bool& ok) {
  std::vector<std::string> out;
  const auto found = args.find(key);
  if (found == args.end() || !found->is_array()) {
    ok = false;
    return out;
  }
  for (const json& item : *found) {
    if (!item.is_string()) {
      ok = false;
      return {};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A field that must be present and may be null (the top level).
Result<std::optional<std::string>> nullableString(const json& args, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end()) {
    return Error::invalid("`" + std::string(key) + "` must be a string or null");
  }
  if (found->is_null()) {
    return std::optional<std::string>();
  }
  if (!found->is_string()) {
    return Error::invalid("`" + std::string(key) + "` must be a string or null");
  }
  return std::optional<std::string>(found->get<std::string>());
}

struct ProjectArgs {
  std::string projectId;
  static Result<ProjectArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    ProjectArgs args{in.string("projectId")};
    return in.finish(std::move(args));
  }
};

struct ProjectViewArgs {
  std::string projectId, tab;
  static Result<ProjectViewArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    ProjectViewArgs args{in.string("projectId"), in.string("tab")};
    return in.finish(std::move(args));
  }
};

struct FolderArgs {
  std::string folderId;
  bool shift = false;
  static Result<FolderArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    FolderArgs args{in.string("folderId"), in.optionalBoolean("shift").value_or(false)};
    return in.finish(std::move(args));
  }
};

struct DocumentArgs {
  std::string documentId;
  bool toggle = false, range = false;
  static Result<DocumentArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    DocumentArgs args{in.string("documentId"), in.optionalBoolean("toggle").value_or(false),
                      in.optionalBoolean("range").value_or(false)};
    return in.finish(std::move(args));
  }
};

struct CreateDocumentArgs {
  std::optional<std::optional<std::string>> folder; // absent: the current folder
  static Result<CreateDocumentArgs> fromJson(const json& j) {
    if (!j.is_object() || !j.contains("folderId")) {
      return CreateDocumentArgs{};
    }
    Result<std::optional<std::string>> folder = nullableString(j, "folderId");
    if (!folder.ok()) {
      return std::move(folder).error();
    }
    return CreateDocumentArgs{std::move(folder).value()};
  }
};

struct CreateFolderArgs {
  std::optional<std::string> parentId;
  std::string title;
  static Result<CreateFolderArgs> fromJson(const json& j) {
    Result<std::optional<std::string>> parent = nullableString(j, "parentId");
    if (!parent.ok()) {
      return std::move(parent).error();
    }
    store::ArgsReader in(j);
    CreateFolderArgs args{std::move(parent).value(), in.string("title")};
    return in.finish(std::move(args));
  }
};

struct RenameArgs {
  std::string id, title;
  static Result<RenameArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    RenameArgs args{in.string("id"), in.string("title")};
    return in.finish(std::move(args));
  }
};

struct RenameProjectArgs {
  std::string projectId, name;
  static Result<RenameProjectArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    RenameProjectArgs args{in.string("projectId"), in.string("name")};
    return in.finish(std::move(args));
  }
};

struct IdArgs {
  std::string id;
  static Result<IdArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    IdArgs args{in.string("id")};
    return in.finish(std::move(args));
  }
};

struct DuplicateArgs {
  std::string documentId;
  static Result<DuplicateArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    DuplicateArgs args{in.string("documentId")};
    return in.finish(std::move(args));
  }
};

struct SerialArgs {
  std::int64_t serial = 0;
  static Result<SerialArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    SerialArgs args{in.integer("serial")};
    return in.finish(std::move(args));
  }
};

// {documentIds, before: id} or {documentIds, into: id or null}.
struct MoveArgs {
  std::vector<std::string> documentIds;
  bool before = false;
  std::optional<std::string> target;
  static Result<MoveArgs> fromJson(const json& j) {
    bool ok = j.is_object();
    MoveArgs args;
    if (ok) {
      args.documentIds = stringsOf(j, "documentIds", ok);
    }
    if (!ok || args.documentIds.empty()) {
      return Error::invalid("`documentIds` must be a list of ids");
    }
    if (j.contains("before")) {
      if (!j["before"].is_string()) {
        return Error::invalid("`before` must be a string");
      }
      args.before = true;
      args.target = j["before"].get<std::string>();
      return args;
    }
    Result<std::optional<std::string>> into = nullableString(j, "into");
    if (!into.ok()) {
      return Error::invalid("`before` or `into` must be given");
    }
    args.target = std::move(into).value();
    return args;
  }
};

struct ReorderProjectsArgs {
  std::vector<std::string> projectIds;
  static Result<ReorderProjectsArgs> fromJson(const json& j) {
    bool ok = j.is_object();
    ReorderProjectsArgs args;
    if (ok) {
      args.projectIds = stringsOf(j, "projectIds", ok);
    }
    if (!ok) {
      return Error::invalid("`projectIds` must be a list of ids");
    }
    return args;
  }
};

bool isProjectKind(std::string_view kind) {
  for (std::string_view k : {"fiction", "nonfiction", "script", "comic", "game", "other"}) {
    if (k == kind) {
      return true;
    }
  }
  return false;
}

bool isProjectLanguage(std::string_view language) {
  for (std::string_view l : {"auto", "it", "en", "fr", "es", "de", "pt"}) {
    if (l == language) {
      return true;
    }
  }
  return false;
}

struct CreateProjectArgs {
  std::string name, kind, brief;
  static Result<CreateProjectArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    CreateProjectArgs args{in.string("name"), in.string("kind"),
                           in.optionalString("brief").value_or("")};
    Result<CreateProjectArgs> read = in.finish(std::move(args));
    if (read.ok() && !isProjectKind(read->kind)) {
      return Error::invalid("`kind` must be a project kind");
    }
    if (read.ok() && trimmed(read->name).empty()) {
      return Error::invalid("`name` must not be blank");
    }
    return read;
  }
};

struct LanguageArgs {
  std::string projectId, language;
  static Result<LanguageArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    LanguageArgs args{in.string("projectId"), in.string("language")};
    Result<LanguageArgs> read = in.finish(std::move(args));
    if (read.ok() && !isProjectLanguage(read->language)) {
      return Error::invalid("`language` must be a project language");
    }
    return read;
  }
};

Navigator& navigatorOf(Generation& g) {
  return g.navigator.navigator();
}

} // namespace

void addNavigatorIntents(store::IntentTable<Generation>& intents) {
  intents.add<ProjectArgs>("navigator.selectProject", [](Generation& g, ProjectArgs a) {
    navigatorOf(g).selectProject(a.projectId);
    return Result<json>(json());
  });
  intents.add<ProjectViewArgs>("navigator.selectProjectView", [](Generation& g, ProjectViewArgs a) {
    return store::answerWhenDone(
        navigatorOf(g).selectProjectView(std::move(a.projectId), std::move(a.tab)));
  });
  intents.add<FolderArgs>("navigator.selectFolder", [](Generation& g, FolderArgs a) {
    navigatorOf(g).selectFolder(a.folderId, a.shift);
    return Result<json>(json());
  });
  intents.add<DocumentArgs>("navigator.selectDocument", [](Generation& g, DocumentArgs a) {
    navigatorOf(g).selectDocument(a.documentId, a.toggle, a.range);
    return Result<json>(json());
  });
  intents.add<CreateDocumentArgs>(
      "navigator.createDocument", [](Generation& g, CreateDocumentArgs a) {
        return store::answerWhenDone(navigatorOf(g).createDocument(std::move(a.folder)));
      });
  intents.add<CreateFolderArgs>("navigator.createFolder", [](Generation& g, CreateFolderArgs a) {
    return store::answerWhenDone(
        navigatorOf(g).createFolder(std::move(a.parentId), std::move(a.title)));
  });
  intents.add<RenameArgs>("navigator.rename", [](Generation& g, RenameArgs a) {
    return store::answerWhenDone(navigatorOf(g).rename(std::move(a.id), std::move(a.title)));
  });
  intents.add<RenameProjectArgs>("navigator.renameProject", [](Generation& g, RenameProjectArgs a) {
    return store::answerWhenDone(
        navigatorOf(g).renameProject(std::move(a.projectId), std::move(a.name)));
  });
  intents.add<DuplicateArgs>("navigator.duplicate", [](Generation& g, DuplicateArgs a) {
    return store::answerWhenDone(navigatorOf(g).duplicate(std::move(a.documentId)));
  });
  intents.add<IdArgs>("navigator.trash", [](Generation& g, IdArgs a) {
    return store::answerWhenDone(navigatorOf(g).trash(std::move(a.id)));
  });
  intents.add<SerialArgs>("navigator.undoTrash", [](Generation& g, SerialArgs a) {
    return store::answerWhenDone(navigatorOf(g).undoTrash(a.serial));
  });
  intents.add<ProjectArgs>("navigator.removeProject", [](Generation& g, ProjectArgs a) {
    return store::answerWhenDone(navigatorOf(g).removeProject(std::move(a.projectId)));
  });
  intents.add<MoveArgs>("navigator.move", [](Generation& g, MoveArgs a) {
    return store::answerWhenDone(
        navigatorOf(g).move(std::move(a.documentIds), a.before, std::move(a.target)));
  });
  intents.add<ReorderProjectsArgs>("navigator.reorderProjects",
                                   [](Generation& g, ReorderProjectsArgs a) {
                                     navigatorOf(g).reorderProjects(std::move(a.projectIds));
                                     return Result<json>(json());
                                   });
  intents.add<CreateProjectArgs>("navigator.createProject", [](Generation& g, CreateProjectArgs a) {
    return store::answerWhenDone(
        navigatorOf(g).createProject(std::move(a.name), std::move(a.kind), std::move(a.brief)));
  });
  intents.add<store::NoArgs>("navigator.createSample", [](Generation& g, store::NoArgs) {
    return store::answerWhenDone(navigatorOf(g).createSample());
  });
  intents.add<LanguageArgs>("navigator.setLanguage", [](Generation& g, LanguageArgs a) {
    return store::answerWhenDone(
        navigatorOf(g).setLanguage(std::move(a.projectId), std::move(a.language)));
  });
}

} // namespace wrendle::client::workspace
