// The editor's core: the document the page edits, its saving and what happens when someone else
// writes to it. The live text is in the page; the core owns the timing, the queue of saves, the
// conflicts, the parked saves and the snapshots journalled on the device.
//
// The `editor` store:
//
// | field               | type                                   | meaning                        |
// |---------------------|----------------------------------------|--------------------------------|
// | `documentId`        | string or null                         | the open document              |
// | `mode`              | "document", "projectBrief"             |                                |
// | `instance`          | integer                                | bumped whenever a document is  |
// |                     |                                        | opened: the page re-creates    |
// |                     |                                        | its surface, history, timers   |
// | `title`             | string                                 |                                |
// | `updatedAt`         | string or null                         | the last known updatedAt       |
// | `load`              | {`serial`, `baseSeq`, `reason`,        | content to put into the editor |
// |                     | `tree`, `markdown`} or null            | when the page's seq equals     |
// |                     |                                        | `baseSeq`; reason: open,       |
// |                     |                                        | reload, elsewhere, restore,    |
// |                     |                                        | replaced                       |
// | `notes`             | [{`id`, `rangeFrom`, `rangeTo`,        | the annotations                |
// |                     | `state`, `body`}]                      |                                |
// | `autosaveScheduled` | boolean                                |                                |
// | `parked`            | boolean                                | "Saved on this device" badge   |
// | `conflict`          | {`serial`, `writtenBy`} or null        | the conflict dialog is open    |
// | `presence`          | {`who`} or null                        | the presence badge             |
// | `recovered`         | {`serial`, `seq`, `chars`, `at`} or    | a journalled snapshot newer    |
// |                     | null                                   | than the service's text        |
//
// | intent                   | arguments                                   | answer             |
// |--------------------------|---------------------------------------------|--------------------|
// | `editor.changed`         | {documentId, instance, seq}                 | null               |
// | `editor.snapshot`        | {documentId, instance, seq, view, tree,     | {seq} once         |
// |                          | markdown, save: none, quiet or open}, or    | journalled         |
// |                          | in place of tree and markdown {baseSeq,     |                    |
// |                          | edit: {from, to, text or blocks}}           |                    |
// | `editor.loadRefused`     | {documentId, instance, serial, seq}         | null               |
// | `editor.convert`         | {documentId, to: markdown, tree} or         | {markdown} or      |
// |                          | {documentId, to: tree, markdown}, or in     | {tree}; refused    |
// |                          | place of tree or markdown the snapshot kept | when that snapshot |
// |                          | {instance, seq}                             | is not the one kept|
// | `editor.conflictAnswer`  | {documentId, choice: reload or keep}        | null               |
// | `editor.recover`         | {documentId, choice: restore or discard}    | null               |
// | `editor.dismissPresence` | {documentId}                                | null               |
// | `editor.visible`         | {visible}                                   | null               |
// | `editor.addNote`         | {documentId, rangeFrom, rangeTo, quote,     | {id}               |
// |                          | body}, or on the hybrid view's source:      |                    |
// |                          | {documentId, markdown, selected,            |                    |
// |                          | occurrence, quote, body}                    |                    |
// | `editor.editNote`        | {documentId, noteId, body}                  | null               |
// | `editor.pasteRefused`    | {documentId, size, view}                    | null               |
//
// Timing, on the loop's clock: an edit schedules the autosave 2 s later, never later than 15 s
// after the first unsaved edit; the pulse runs at once and every 15 s while the page is visible;
// the presence badge is evaluated every 30 s. Saves of one document run one after another; each
// saves the newest snapshot journalled for it (the `EditorSnapshots` table of the device store,
// keyed by document id: {documentId, launch, instance, seq, contentJson, contentText,
// at}). A snapshot is
// cleared once a save of it was accepted or parked.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/task.hpp"
#include "client/frame/save_status.hpp"
#include "client/frame/workspace_loader.hpp"
#include "client/offline/offline_store.hpp"
#include "client/ports/network_monitor.hpp"
#include "client/ports/offline_database.hpp"
#include "client/service/operations.hpp"
#include "client/service/service_client.hpp"
#include "client/store/intent.hpp"
#include "client/store/live_view.hpp"
#include "client/store/store.hpp"
#include "client/workspace/navigator.hpp"

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::client {
struct Generation;
} // namespace wrendle::client

namespace wrendle::client::editor {

inline constexpr std::string_view kEditorStore = "editor";
inline constexpr runtime::Millis kAutosaveDelay{2'000};
inline constexpr runtime::Millis kAutosaveCap{15'000};
inline constexpr runtime::Millis kPulseEvery{15'000};
inline constexpr runtime::Millis kPresenceEvery{30'000};
inline constexpr std::int64_t kPresenceWindowMs = 5 * 60 * 1000;

struct EditorLoad {
  std::int64_t serial = 0;
  std::int64_t baseSeq = 0;
  std::string reason; // open, reload, elsewhere, restore, replaced
  nlohmann::json tree;
  std::string markdown;
  bool operator==(const EditorLoad&) const = default;
};

struct EditorNote {
  std::string id;
  std::int64_t rangeFrom = 0, rangeTo = 0;
  std::string state, body;
  bool operator==(const EditorNote&) const = default;
};

struct EditorConflict {
  std::int64_t serial = 0;
  std::optional<std::string> writtenBy;
  bool operator==(const EditorConflict&) const = default;
};

struct EditorPresence {
  std::optional<std::string> who;
  bool operator==(const EditorPresence&) const = default;
};

struct EditorRecovered {
  std::int64_t serial = 0, seq = 0, chars = 0;
  std::string at;
  bool operator==(const EditorRecovered&) const = default;
};

struct EditorState {
  std::optional<std::string> documentId;
  std::string mode = "document";
  std::int64_t instance = 0;
  std::string title;
  std::optional<std::string> updatedAt;
  std::optional<EditorLoad> load;
  std::vector<EditorNote> notes;
  bool autosaveScheduled = false;
  bool parked = false;
  std::optional<EditorConflict> conflict;
  std::optional<EditorPresence> presence;
  std::optional<EditorRecovered> recovered;
  bool operator==(const EditorState&) const = default;
};
nlohmann::json toJson(const EditorState& state);

// One journalled snapshot: the content the page had at `seq` of `instance`.
struct Snapshot {
  std::string documentId;
  std::int64_t launch = 0; // the core's start (wall clock, ms) that journalled it
  std::int64_t instance = 0, seq = 0;
  nlohmann::json contentJson;
  std::string contentText;
  std::string at;
};

// The content of a save: a tree and its plain text.
struct Content {
  nlohmann::json tree;
  std::string text;
};

// A tree as it is saved (read back through the content library) with its plain text.
Content contentOf(const nlohmann::json& tree);

// A snapshot as the page sends it: the whole form of its view (`tree` in the formatted view,
// `markdown` in the others), or an edit of the snapshot the same instance sent before in the
// same view (`baseSeq`): one replaced range of that text (`text` over UTF-16 offsets `from` to
// `to`) or of its top-level blocks (`blocks` over indices `from` to before `to`). An edit keeps
// a keystroke's snapshot small, whatever the chapter's length.
struct SnapshotEdit {
  std::int64_t from = 0, to = 0;
  std::optional<std::string> text;
  nlohmann::json blocks; // an array, in the formatted view
};
struct PageSnapshot {
  std::string view; // formatted, hybrid, markup
  nlohmann::json tree;
  std::optional<std::string> markdown;
  std::optional<SnapshotEdit> edit;
  std::int64_t baseSeq = 0;
};

// The tree and the Markdown form (with the non-ignored notes of `annotations` as hidden notes)
// of a stored document, footnotes completed from its text.
struct Opened {
  nlohmann::json tree;
  std::string markdown;
};
Opened openedForm(const nlohmann::json& document, const nlohmann::json& annotations);
// The Markdown form of a tree with the document's notes.
std::string markdownOf(const nlohmann::json& tree, const std::string& documentId,
                       const nlohmann::json& annotations);
// A tree (content JSON object) from Markdown, hidden notes removed.
nlohmann::json treeOf(const std::string& markdown);
// Where a note on a selection of the Markdown source lies in the tree parsed from that source:
// the `occurrence`-th match of the selected source text, else the `occurrence`-th of the
// quote (the selection reduced to its words), else the quote's first; matches lie inside single
// textblocks. Nullopt when none is found.
std::optional<std::pair<std::int64_t, std::int64_t>> anchorInSource(const std::string& markdown,
                                                                    const std::string& selected,
                                                                    std::int64_t occurrence,
                                                                    const std::string& quote);
// The title of a conflict copy made at `local` (the author's local time).
std::string conflictTitle(const std::tm& local, const std::string& title);

class EditorFeature {
public:
  struct World {
    runtime::EventLoop& loop;
    frame::WorkspaceLoader& workspace;
    service::ServiceClient& api;
    workspace::Navigator& navigator;
    frame::SaveStatusFeature& status;
    offline::OfflineStore& offline;
    ports::OfflineDatabase& database; // the EditorSnapshots table
    offline::AccountProvider account;
    ports::NetworkMonitor& network;
  };
  explicit EditorFeature(World world);
  ~EditorFeature();
  EditorFeature(const EditorFeature&) = delete;
  EditorFeature& operator=(const EditorFeature&) = delete;

  const EditorState& state() const { return state_; }

  // The navigator showed a new selection or new data: open, reload or follow.
  void sync();
  // A page appeared (it opens the current document in a new instance) or went away (the
  // unsaved edit is parked).
  void pageShown();
  void pageGone();

  void changed(const std::string& documentId, std::int64_t instance, std::int64_t seq);
  // The content of a page's snapshot: its whole form, or its edit applied to the snapshot the
  // core took before; the result is the base of the next edit. An edit on another base than
  // the one kept (another instance, view or seq) or out of its range is refused: the page then
  // sends the whole form.
  Result<Content> takeSnapshot(const std::string& documentId, std::int64_t instance,
                               std::int64_t seq, PageSnapshot page);
  // Journals the snapshot (durably) and answers its seq; `save`: none, quiet, open.
  runtime::Task<std::int64_t> snapshot(std::string documentId, std::int64_t instance,
                                       std::int64_t seq, Content content, std::string save);
  void loadRefused(const std::string& documentId, std::int64_t instance, std::int64_t serial,
                   std::int64_t seq);
  runtime::Task<void> conflictAnswer(std::string documentId, std::string choice);
  runtime::Task<void> recover(std::string documentId, std::string choice);
  void dismissPresence(const std::string& documentId);
  void setVisible(bool visible);
  runtime::Task<std::string> addNote(std::string documentId, std::int64_t rangeFrom,
                                     std::int64_t rangeTo, std::string quote, std::string body);
  // A note on a selection of the Markdown source (the hybrid view): anchored in the tree parsed
  // from `markdown` (see anchorInSource); a selection that cannot be anchored is reported and
  // fails without a note.
  runtime::Task<std::string> addSourceNote(std::string documentId, std::string markdown,
                                           std::string selected, std::int64_t occurrence,
                                           std::string quote, std::string body);
  runtime::Task<void> editNote(std::string documentId, std::string noteId, std::string body);
  // Documents a replacement across the project rewrote on the service (each {id, title,
  // contentJson, contentText, updatedAt}): the open one shows the new content without a save,
  // its scheduled autosave cancelled, and the workspace copy follows as after a save.
  void documentsReplaced(const nlohmann::json& updatedDocuments);
  // The page refused a paste above its limit (`size` characters): the author is told.
  // A paste above the view's limit (the formatted view takes less than the Markdown views).
  void pasteRefused(const std::string& documentId, std::int64_t size, std::string_view view);
  // Converts for a view switch with the open document's notes. Markdown that is the text of the
  // snapshot kept takes the tree that snapshot was parsed into.
  nlohmann::json convert(const std::string& documentId, const std::string& to,
                         const nlohmann::json& value);
  // Converts the snapshot kept, which the page flushed just before: the switch does not send the
  // whole text again. Refused when (`instance`, `seq`) is not the snapshot kept or is in `to`'s
  // form already.
  Result<nlohmann::json> convertKept(const std::string& documentId, const std::string& to,
                                     std::int64_t instance, std::int64_t seq);

  // Triggers of a parked save of the open document: focus, online, offline-flushed.
  void sendParked();

  // The replay's hooks.
  std::optional<std::string> openDocumentId() const { return state_.documentId; }
  bool autosaveScheduled() const { return state_.autosaveScheduled; }
  // Saves queued or running, for tests.
  bool saving() const;

  store::LiveView<EditorState>& view() { return view_; }

private:
  enum class SaveKind { Autosave, Quiet, Open, Parked };
  struct SaveJob {
    std::string documentId;
    SaveKind kind = SaveKind::Autosave;
    std::optional<Content> parked; // the parked content (Parked), with its expected updatedAt
    std::optional<std::string> expectedUpdatedAt;
  };
  // What the core knows per document, open or not.
  struct DocumentTrack {
    std::optional<std::string> lastKnown; // the base of the next save; only moves forward
    std::deque<SaveJob> queue;
    bool running = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> journalled; // newest (instance, seq)
    std::optional<std::string> conflictWrittenBy;
    std::optional<Content> conflictContent; // the latest refused content
    bool sendingParked = false;
  };
  struct Target {
    std::optional<std::string> documentId;
    std::string mode = "document";
  };
  // The last snapshot taken, as the page sent it: the base of the next one's edit. In the
  // Markdown views `tree` is the tree `markdown` was parsed into, until a conversion of that same
  // text takes it (a switch to the formatted view right after its flush parses nothing again).
  struct SnapshotBase {
    std::string documentId;
    std::int64_t instance = 0, seq = 0;
    std::string view;
    nlohmann::json tree;
    std::string markdown;
  };
  // The tree of `markdown` when it is the text of the Markdown snapshot kept (taken from it).
  std::optional<nlohmann::json> takeParsedTree(const std::string& documentId,
                                               const std::string& markdown);

  static SaveJob makeJob(const std::string& documentId, SaveKind kind);
  Target target() const;
  const nlohmann::json* document(const std::string& id, std::string* projectId = nullptr) const;
  nlohmann::json annotationsOf(const std::string& projectId) const;
  void open(const Target& target);
  void follow(); // the open document's data changed
  void put(std::string reason, nlohmann::json tree, std::string markdown);
  void notesFrom(const nlohmann::json& annotations);
  void cancelAutosave();
  void autosaveDue();
  void enqueue(SaveJob job);
  void publish();
  void report(frame::SaveState state, std::optional<i18n::Message> text, bool quiet,
              frame::SaveScope scope = frame::SaveScope::Document);
  void advance(const std::string& documentId, const std::optional<std::string>& updatedAt);
  void startPulse();
  void stopPulse();
  void presence();
  std::string account() const;
  std::optional<std::string> accountId() const { return account_ ? account_() : std::nullopt; }

  static runtime::Task<void> runQueue(EditorFeature* self, std::string documentId);
  static runtime::Task<void> runJob(EditorFeature* self, SaveJob job);
  static runtime::Task<void> refused(EditorFeature* self, std::string documentId, Content content,
                                     std::optional<std::string> writtenBy);
  static runtime::Task<void> keepCopy(EditorFeature* self, std::string documentId, Content content);
  static runtime::Task<void> pulse(EditorFeature* self, std::string documentId);
  static runtime::Task<void> checkOpened(EditorFeature* self, std::string documentId,
                                         std::int64_t instance);
  static runtime::Task<void> sendParkedTask(EditorFeature* self, std::string documentId);
  static runtime::Task<void> parkSnapshot(EditorFeature* self, std::string documentId);
  runtime::Task<std::optional<Snapshot>> readSnapshot(std::string documentId);
  // Deletes the journalled snapshot when it is still (instance, seq).
  runtime::Task<void> clearSnapshot(std::string documentId,
                                    std::optional<std::pair<std::int64_t, std::int64_t>> which);
  void contentSaved(const std::string& documentId, const Content& content,
                    const service::api::SaveResult& answer);
  void contentParked(const std::string& documentId, const Content& content);

  runtime::EventLoop& loop_;
  frame::WorkspaceLoader& workspace_;
  service::ServiceClient& api_;
  workspace::Navigator& navigator_;
  frame::SaveStatusFeature& status_;
  offline::OfflineStore& offline_;
  ports::OfflineDatabase& db_;
  offline::AccountProvider account_;
  ports::NetworkMonitor& network_;
  int networkSubscription_ = 0;

  EditorState state_;
  std::int64_t launch_ = 0;
  std::map<std::string, DocumentTrack> docs_;
  std::optional<std::string> projectId_; // of the open document
  std::int64_t seq_ = 0;                 // the page's newest seq of this instance
  std::int64_t savedSeq_ = 0;            // the newest seq whose save has been queued
  std::optional<runtime::MonoTime> firstEdit_;
  runtime::TimerId autosaveTimer_ = 0;
  std::optional<std::string> loadBase_; // lastKnown before an 'elsewhere' load
  std::int64_t serials_ = 0;
  std::optional<SnapshotBase> snapshotBase_;
  bool visible_ = true;
  bool pageShown_ = false;
  runtime::TimerId pulseTimer_ = 0;
  runtime::TimerId presenceTimer_ = 0;
  nlohmann::json pulseActivity_;
  std::optional<std::string> dismissedReadAt_;
  store::LiveView<EditorState> view_;
  runtime::TaskScope tasks_{"editor"};
};

// One generation's `editor` store; the page's arrival opens the document in a new instance, its
// departure parks an unsaved edit.
class EditorStore {
public:
  EditorStore(ui::PageStream& stream, EditorFeature& feature);
  ~EditorStore();
  EditorStore(const EditorStore&) = delete;
  EditorStore& operator=(const EditorStore&) = delete;

  const EditorState& state() const { return store_.state(); }
  EditorFeature& feature() { return feature_; }

private:
  EditorFeature& feature_;
  store::Store<EditorState> store_;
  store::LiveView<EditorState>::Connection live_;
};

void addEditorIntents(store::IntentTable<Generation>& intents);

} // namespace wrendle::client::editor
