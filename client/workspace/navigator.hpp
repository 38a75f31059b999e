// The navigator: the author's projects as the left column and the middle column show them, the
// workspace selection, and every change to a project's tree started from them. The core keeps
// the whole workspace answer (frame::WorkspaceLoader); the page sees only what the navigator
// draws — titles, ids, order, counts — never a document's text, except the texts of the
// documents of a combined reading view.
//
// The `navigator` store:
//
// | field        | type                       | meaning                                          |
// |--------------|----------------------------|--------------------------------------------------|
// | `projects`   | list of {`id`, `name`, `kind`, `language`, `detectedLanguage`, `isSample`,   |
// |              | `documentCount`}           | the Library, in its order; `detectedLanguage`    |
// |              |                            | only for a project whose language is `auto`      |
// | `selection`  | {`projectId`, `folderId`, `documentId`, `selectedIds`, `anchorId`, `mode`,   |
// |              | `projectTab`}              | the workspace selection                          |
// | `tree`       | {`brief`, `systemFolders`: [{`id`, `role`, `count`}], `folders`: [{`id`,     |
// |              | `title`, `depth`}]} or null| the selected project's folder tree               |
// | `listing`    | {`folderId`, `title`, `editable`, `rows`: [{`kind`, `id`, `title`, `depth`,  |
// |              | `status`, `count`}]} or null | the middle column: documents, then sections    |
// | `creating`   | {`kind`, `folderId`} or null | a create under way (the placeholder row)       |
// | `notice`     | {`serial`, `title`, `kind`, `id`} or null | the undo notice of a trash        |
// | `trashFlash` | integer                    | bumped each time the Trash button must flash     |
// | `reading`    | {`documents`: [{`id`, `title`, `status`, `text`}], `words`, `chars`} or null |
// |              |                            | the combined reading view (> 1 selected)         |
//
// | intent                          | arguments                                         |
// |---------------------------------|---------------------------------------------------|
// | `navigator.selectProject`       | {`projectId`}                                     |
// | `navigator.selectProjectView`   | {`projectId`, `tab`}                              |
// | `navigator.selectFolder`        | {`folderId`, `shift`}                             |
// | `navigator.selectDocument`      | {`documentId`, `toggle`, `range`}                 |
// | `navigator.createDocument`      | {`folderId`: string or null}, or {} for the folder |
// |                                 | of the current document (Ctrl+N)                  |
// | `navigator.createFolder`        | {`parentId`: string or null, `title`}             |
// | `navigator.rename`              | {`id`, `title`}: a folder or a document           |
// | `navigator.renameProject`       | {`projectId`, `name`}                             |
// | `navigator.duplicate`           | {`documentId`}                                    |
// | `navigator.trash`               | {`id`}                                            |
// | `navigator.undoTrash`           | {`serial`}: the notice's                          |
// | `navigator.removeProject`       | {`projectId`}: the page has asked the author      |
// | `navigator.move`                | {`documentIds`, `before`: id} or                  |
// |                                 | {`documentIds`, `into`: id or null}               |
// | `navigator.reorderProjects`     | {`projectIds`}                                    |
// | `navigator.createProject`       | {`name`, `kind`, `brief`}                         |
// | `navigator.createSample`        | {}                                                |
// | `navigator.setLanguage`         | {`projectId`, `language`}                         |
//
// Every intent answers null once its work is done; how a change went is reported on the save
// status (frame/save_status.hpp) with the texts of each change, never as the intent's failure.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/task.hpp"
#include "client/frame/device_store.hpp"
#include "client/frame/save_status.hpp"
#include "client/frame/workspace_loader.hpp"
#include "client/offline/offline_store.hpp"
#include "client/offline/overlay.hpp"
#include "client/offline/tree_ops.hpp"
#include "client/ports/network_monitor.hpp"
#include "client/service/service_client.hpp"
#include "client/store/intent.hpp"
#include "client/store/live_view.hpp"
#include "client/store/store.hpp"
#include "client/workspace/listing.hpp"
#include "client/workspace/model.hpp"
#include "client/workspace/reading.hpp"
#include "client/workspace/selection.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::client {
struct Generation;
} // namespace wrendle::client

namespace wrendle::client::workspace {

inline constexpr std::string_view kNavigatorStore = "navigator";

struct LibraryRow {
  std::string id, name, kind, language;
  std::optional<std::string> detectedLanguage;
  bool isSample = false;
  std::size_t documentCount = 0;
  bool operator==(const LibraryRow&) const = default;
};

struct TreeView {
  BriefState brief = BriefState::Missing;
  std::vector<SystemFolder> systemFolders;
  std::vector<TreeFolder> folders;
  bool operator==(const TreeView&) const = default;
};

struct ListingView {
  std::optional<std::string> folderId;
  std::string title;
  bool editable = true;
  std::vector<ListingRow> rows;
  bool operator==(const ListingView&) const = default;
};

struct Creating {
  std::string kind; // document, folder
  std::optional<std::string> folderId;
  bool operator==(const Creating&) const = default;
};

struct TrashNotice {
  std::int64_t serial = 0;
  std::string title;
  std::string kind; // document, project
  std::string id;
  bool operator==(const TrashNotice&) const = default;
};

struct NavigatorState {
  std::vector<LibraryRow> projects;
  Selection selection;
  std::optional<TreeView> tree;
  std::optional<ListingView> listing;
  std::optional<Creating> creating;
  std::optional<TrashNotice> notice;
  std::int64_t trashFlash = 0;
  std::optional<ReadingView> reading;
  bool operator==(const NavigatorState&) const = default;
};
nlohmann::json toJson(const NavigatorState& state);

// What the navigator draws for `projects` (the workspace answer's list, offline changes laid
// over it) and a selection. Pure: the store's state is this plus the transient fields.
NavigatorState describe(const nlohmann::json& projects, const std::vector<ProjectIndex>& index,
                        const Selection& selection);

// Where a reload leaves the selection.
struct ReloadTarget {
  std::optional<std::string> documentId = {};
  std::optional<std::string> projectId = {};
  std::optional<std::string> folderId = {};
  std::string mode = "document";
};

// The device-level part: it outlives page loads (the selection survives a reload of the page).
class Navigator {
public:
  // What the navigator works with; every reference outlives it.
  struct World {
    runtime::EventLoop& loop;
    frame::WorkspaceLoader& workspace;
    service::ServiceClient& api;
    frame::DeviceSettingsFeature& device;
    frame::SaveStatusFeature& status;
    offline::OfflineStore& offline;   // the overlay and the device copy of each project
    offline::OfflineTreeOps& treeOps; // tree changes that survive a missing network
    const ports::NetworkMonitor& network;
  };
  explicit Navigator(World world);
  ~Navigator();
  Navigator(const Navigator&) = delete;
  Navigator& operator=(const Navigator&) = delete;

  const NavigatorState& state() const { return state_; }
  const Selection& selection() const { return state_.selection; }

  void selectProject(const std::string& projectId);
  runtime::Task<void> selectProjectView(std::string projectId, std::string tab);
  void selectFolder(const std::string& folderId, bool shift);
  void selectDocument(const std::string& documentId, bool toggle, bool range);

  // `folder` nullopt: the Ctrl+N rule; a value (itself maybe the top level): that folder.
  runtime::Task<void> createDocument(std::optional<std::optional<std::string>> folder);
  runtime::Task<void> createFolder(std::optional<std::string> parentId, std::string title);
  runtime::Task<void> rename(std::string id, std::string title);
  runtime::Task<void> renameProject(std::string projectId, std::string name);
  runtime::Task<void> duplicate(std::string documentId);
  runtime::Task<void> trash(std::string id);
  runtime::Task<void> undoTrash(std::int64_t serial);
  runtime::Task<void> removeProject(std::string projectId);
  runtime::Task<void> move(std::vector<std::string> ids, bool before,
                           std::optional<std::string> target);
  void reorderProjects(std::vector<std::string> projectIds);
  runtime::Task<void> createProject(std::string name, std::string kind, std::string brief);
  runtime::Task<void> createSample();
  runtime::Task<void> setLanguage(std::string projectId, std::string language);

  // Reloads the selected project (else the list) and selects `target`, or keeps the current
  // nodes when they still exist. Answers false when the answer was discarded or failed.
  runtime::Task<bool> reloadAndSelect(ReloadTarget target);
  // Reloads everything and replaces the list; a failure changes nothing.
  runtime::Task<void> resync();
  // Replaces temporary ids of the selection once the service has given real ones.
  void remapSelection(const std::map<std::string, std::string>& idMap);
  // Reads the queued offline changes again and lays them over the projects.
  runtime::Task<void> refreshOverlay();
  // After a replay sent something: the selection follows the real ids, the projects reload and
  // the overlay is read again (without the changes the replay sent).
  runtime::Task<void> followReplay(std::map<std::string, std::string> idMap);
  // While it answers true (an offline replay is under way) a reload's answer is discarded: the
  // replay's own reload follows it.
  void setReplaying(std::function<bool()> replaying) { replaying_ = std::move(replaying); }
  // Called once, when the first workspace has been shown.
  void onFirstShown(std::function<void()> shown) { firstShown_ = std::move(shown); }
  // Called with the selected project's language ({} for none or an undetected `auto`) each time
  // it changes: what the writing surface is spell checked in.
  void onLanguage(std::function<void(std::vector<std::string>)> changed) {
    languageChanged_ = std::move(changed);
  }
  // Called after every published state (a new selection or new data), for the editor.
  void onPublished(std::function<void()> published) { published_ = std::move(published); }

  // The live generation's store connects here.
  store::LiveView<NavigatorState>& view() { return view_; }

private:
  void workspaceChanged();
  void select(Selection next);
  // Where a reload leaves the selection: the target's nodes, else the current ones, with the
  // restore's fallbacks for those that are gone.
  void selectAfterReload(const ReloadTarget& target);
  void publish();
  void report(frame::SaveState state, frame::SaveScope scope, std::optional<i18n::Message> text);
  const ProjectIndex* project(const std::optional<std::string>& id) const;
  // The projects as the service sent them (optimistic changes included) and as shown: with
  // the queued offline changes laid over them.
  const nlohmann::json& projects() const;
  const nlohmann::json& shown() const { return shown_; }
  void setProjects(nlohmann::json projects);
  bool replaying() const { return replaying_ && replaying_(); }
  // After a change was sent or kept: the overlay again, then the reload.
  runtime::Task<bool> settle(ReloadTarget target);

  static runtime::Task<void> reorderProjectsTask(Navigator* self, std::vector<std::string> ids);

  runtime::EventLoop& loop_;
  frame::WorkspaceLoader& workspace_;
  service::ServiceClient& api_;
  frame::DeviceSettingsFeature& device_;
  frame::SaveStatusFeature& status_;
  offline::OfflineStore& offline_;
  offline::OfflineTreeOps& treeOps_;
  const ports::NetworkMonitor& network_;
  offline::Overlay overlay_;
  nlohmann::json shown_ = nlohmann::json::array();
  std::function<bool()> replaying_;
  std::function<void()> firstShown_;
  std::function<void(std::vector<std::string>)> languageChanged_;
  std::optional<std::vector<std::string>> language_; // the last one told
  std::function<void()> published_;
  std::vector<ProjectIndex> index_;
  std::vector<LibraryRow> library_; // per data change: the language detection reads every text
  NavigatorState state_;
  bool restored_ = false;
  std::int64_t serials_ = 0;
  store::LiveView<NavigatorState> view_;
  runtime::TaskScope tasks_{"navigator"};
};

// One generation's `navigator` store.
class NavigatorStore {
public:
  NavigatorStore(ui::PageStream& stream, Navigator& navigator);
  NavigatorStore(const NavigatorStore&) = delete;
  NavigatorStore& operator=(const NavigatorStore&) = delete;

  const NavigatorState& state() const { return store_.state(); }
  Navigator& navigator() { return navigator_; }

private:
  Navigator& navigator_;
  store::Store<NavigatorState> store_;
  store::LiveView<NavigatorState>::Connection live_;
};

// Registers the `navigator.*` intents.
void addNavigatorIntents(store::IntentTable<Generation>& intents);

} // namespace wrendle::client::workspace
