#include "client/editor/editor.hpp"

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "client/core.hpp"
#include "client/service/timestamps.hpp"
#include "client/store/args.hpp"
#include "content/hidden_notes.hpp"
#include "content/markdown.hpp"
#include "content/plain_text.hpp"
#include "content/positions.hpp"
#include "content/tree_json.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace wrendle::client::editor {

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

std::optional<std::string> stringField(const json& object, std::string_view key) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

// Canonical timestamps compare as text; an absent one is earlier than any.
bool later(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && (!b || *a > *b);
}

std::string treeText(const json& tree) {
  return tree.is_object() ? tree.dump() : std::string();
}

content::Document documentOf(const json& tree) {
  const std::string text = treeText(tree);
  return content::readContentJson(std::optional<std::string_view>(text));
}

json treeJson(const content::Document& doc) {
  return json::parse(content::documentToJson(doc), nullptr, false);
}

std::vector<content::HiddenNote> notesFor(const std::string& documentId, const json& annotations) {
  std::vector<content::HiddenNote> notes;
  if (!annotations.is_array()) {
    return notes;
  }
  for (const json& a : annotations) {
    if (!a.is_object() || a.value("documentId", "") != documentId) {
      continue;
    }
    content::HiddenNote note;
    note.id = a.value("id", "");
    note.quote = a.value("quote", "");
    note.body = a.value("body", "");
    note.ignored = a.value("state", "") == "ignored";
    notes.push_back(std::move(note));
  }
  return notes;
}

// The byte offset in UTF-8 `text` of the UTF-16 offset `units` (the page's string offsets);
// nullopt past the end or inside a surrogate pair.
std::optional<std::size_t> utf8Offset(std::string_view text, std::int64_t units) {
  const auto wanted = static_cast<std::size_t>(units);
  const std::size_t at = text::utf16ToByteOffset(text, wanted);
  if (text::utf16Length(text.substr(0, at)) != wanted) {
    return std::nullopt;
  }
  return at;
}

// `edit` applied to the Markdown `text`; false when its range does not lie in it.
bool applyTextEdit(std::string& text, const SnapshotEdit& edit) {
  if (!edit.text || edit.from < 0 || edit.to < edit.from) {
    return false;
  }
  const std::optional<std::size_t> from = utf8Offset(text, edit.from);
  if (!from) {
    return false;
  }
  const std::optional<std::size_t> length =
      utf8Offset(std::string_view(text).substr(*from), edit.to - edit.from);
  if (!length) {
    return false;
  }
  text.replace(*from, *length, *edit.text);
  return true;
}

// `edit` applied to the top-level blocks of `tree`; false when its range does not lie in them.
bool applyBlocksEdit(json& tree, const SnapshotEdit& edit) {
  if (!tree.is_object() || !edit.blocks.is_array() || edit.from < 0 || edit.to < edit.from) {
    return false;
  }
  json& blocks = tree["content"];
  if (blocks.is_null()) {
    blocks = json::array();
  }
  if (!blocks.is_array() || edit.to > static_cast<std::int64_t>(blocks.size())) {
    return false;
  }
  const auto from = static_cast<std::ptrdiff_t>(edit.from);
  const auto to = static_cast<std::ptrdiff_t>(edit.to);
  blocks.erase(blocks.begin() + from, blocks.begin() + to);
  blocks.insert(blocks.begin() + from, edit.blocks.begin(), edit.blocks.end());
  return true;
}

} // namespace

namespace {

Content contentOfDocument(const content::Document& doc) {
  Content c;
  c.tree = treeJson(doc);
  c.text = content::contentText(doc);
  return c;
}

content::Document documentOfMarkdown(const std::string& markdown) {
  return content::markdownToDocument(content::removeHiddenNotes(markdown));
}

// The Markdown views' snapshot: parsed once, not read back from its own tree.
Content contentOfMarkdown(const std::string& markdown) {
  return contentOfDocument(documentOfMarkdown(markdown));
}

} // namespace

Content contentOf(const json& tree) {
  return contentOfDocument(documentOf(tree));
}

namespace {

// Takes the snapshot's content rather than copying a whole chapter's tree.
json snapshotJson(Snapshot&& s) {
  return {{"documentId", s.documentId},
          {"launch", s.launch},
          {"instance", s.instance},
          {"seq", s.seq},
          {"contentJson", std::move(s.contentJson)},
          {"contentText", std::move(s.contentText)},
          {"at", s.at}};
}

std::optional<Snapshot> snapshotFrom(const std::string& text) {
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("documentId")) {
    return std::nullopt;
  }
  Snapshot s;
  s.documentId = j.value("documentId", "");
  s.launch = j.value("launch", std::int64_t{0});
  s.instance = j.value("instance", std::int64_t{0});
  s.seq = j.value("seq", std::int64_t{0});
  s.contentJson = j.value("contentJson", json());
  s.contentText = j.value("contentText", "");
  s.at = j.value("at", "");
  return s;
}

} // namespace

// ---- the forms of a document

Opened openedForm(const json& document, const json& annotations) {
  const std::optional<std::string> stored = stringField(document, "contentJson");
  const std::string text = document.value("contentText", "");
  content::Document doc = content::completeFootnotes(
      content::readContentJson(stored ? std::optional<std::string_view>(*stored) : std::nullopt),
      text);
  Opened opened;
  opened.tree = treeJson(doc);
  opened.markdown = content::placeHiddenNotes(content::documentToMarkdown(doc),
                                              notesFor(document.value("id", ""), annotations));
  return opened;
}

std::string markdownOf(const json& tree, const std::string& documentId, const json& annotations) {
  return content::placeHiddenNotes(content::documentToMarkdown(documentOf(tree)),
                                   notesFor(documentId, annotations));
}

json treeOf(const std::string& markdown) {
  return treeJson(documentOfMarkdown(markdown));
}

std::optional<std::pair<std::int64_t, std::int64_t>> anchorInSource(const std::string& markdown,
                                                                    const std::string& selected,
                                                                    std::int64_t occurrence,
                                                                    const std::string& quote) {
  const content::PositionMap map(documentOfMarkdown(markdown));
  const size_t k = static_cast<size_t>(std::max<std::int64_t>(1, occurrence));
  std::optional<std::pair<size_t, size_t>> found;
  if (!selected.empty()) {
    found = map.findInBlocks(selected, k);
  }
  if (!found && !quote.empty()) {
    found = map.findInBlocks(quote, k);
  }
  if (!found && !quote.empty()) {
    found = map.findInBlocks(quote, 1);
  }
  if (!found) {
    return std::nullopt;
  }
  return std::make_pair(static_cast<std::int64_t>(found->first),
                        static_cast<std::int64_t>(found->second));
}

std::string conflictTitle(const std::tm& local, const std::string& title) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return "Conflict (" + std::string(stamp) + ") " + title;
}

json toJson(const EditorState& s) {
  json load;
  if (s.load) {
    load = {{"serial", s.load->serial},
            {"baseSeq", s.load->baseSeq},
            {"reason", s.load->reason},
            {"tree", s.load->tree},
            {"markdown", s.load->markdown}};
  }
  json notes = json::array();
  for (const EditorNote& n : s.notes) {
    notes.push_back({{"id", n.id},
                     {"rangeFrom", n.rangeFrom},
                     {"rangeTo", n.rangeTo},
                     {"state", n.state},
                     {"body", n.body}});
  }
  json conflict;
  if (s.conflict) {
    conflict = {{"serial", s.conflict->serial}, {"writtenBy", optionalJson(s.conflict->writtenBy)}};
  }
  json presence;
  if (s.presence) {
    presence = {{"who", optionalJson(s.presence->who)}};
  }
  json recovered;
  if (s.recovered) {
    recovered = {{"serial", s.recovered->serial},
                 {"seq", s.recovered->seq},
                 {"chars", s.recovered->chars},
                 {"at", s.recovered->at}};
  }
  return {{"documentId", optionalJson(s.documentId)},
          {"mode", s.mode},
          {"instance", s.instance},
          {"title", s.title},
          {"updatedAt", optionalJson(s.updatedAt)},
          {"load", std::move(load)},
          {"notes", std::move(notes)},
          {"autosaveScheduled", s.autosaveScheduled},
          {"parked", s.parked},
          {"conflict", std::move(conflict)},
          {"presence", std::move(presence)},
          {"recovered", std::move(recovered)}};
}

// ---- the feature

EditorFeature::EditorFeature(World world)
    : loop_(world.loop), workspace_(world.workspace), api_(world.api), navigator_(world.navigator),
      status_(world.status), offline_(world.offline), db_(world.database),
      account_(std::move(world.account)), network_(world.network),
      launch_(std::chrono::duration_cast<std::chrono::milliseconds>(
                  world.loop.wallNow().time_since_epoch())
                  .count()) {
  networkSubscription_ = network_.subscribe([this](bool online) {
    if (online) {
      sendParked();
    }
  });
}

EditorFeature::~EditorFeature() {
  network_.unsubscribe(networkSubscription_);
  cancelAutosave();
  stopPulse();
}

std::string EditorFeature::account() const {
  return accountId().value_or("");
}

bool EditorFeature::saving() const {
  return std::any_of(docs_.begin(), docs_.end(), [](const auto& entry) {
    return entry.second.running || !entry.second.queue.empty();
  });
}

void EditorFeature::publish() {
  view_.show(state_);
}

void EditorFeature::report(SaveState state, std::optional<i18n::Message> text, bool quiet,
                           SaveScope scope) {
  status_.report(state, scope, std::move(text), quiet);
}

const json* EditorFeature::document(const std::string& id, std::string* projectId) const {
  if (!workspace_.workspace()) {
    return nullptr;
  }
  for (const json& p : workspace_.workspace()->projects) {
    if (!p.is_object() || !p.contains("documents") || !p["documents"].is_array()) {
      continue;
    }
    for (const json& d : p["documents"]) {
      if (d.is_object() && d.value("id", "") == id) {
        if (projectId != nullptr) {
          *projectId = p.value("id", "");
        }
        return &d;
      }
    }
  }
  return nullptr;
}

json EditorFeature::annotationsOf(const std::string& projectId) const {
  if (workspace_.workspace()) {
    for (const json& p : workspace_.workspace()->projects) {
      if (p.is_object() && p.value("id", "") == projectId) {
        return p.value("annotations", json::array());
      }
    }
  }
  return json::array();
}

// What the selection opens: one document, or the Brief in the project view.
EditorFeature::Target EditorFeature::target() const {
  const workspace::Selection& s = navigator_.selection();
  Target t;
  if (s.mode == "document") {
    if (s.documentId && s.selectedIds.size() <= 1) {
      t.documentId = s.documentId;
    }
    return t;
  }
  if (s.mode == "project" && s.projectTab == "brief" && s.projectId) {
    t.mode = "projectBrief";
    const json none = json::array();
    const json& projects = workspace_.workspace() ? workspace_.workspace()->projects : none;
    for (const json& p : projects) {
      if (p.is_object() && p.value("id", "") == *s.projectId) {
        const workspace::ProjectIndex index = workspace::indexProject(p);
        if (const workspace::Node* brief = index.brief()) {
          t.documentId = brief->id;
        }
      }
    }
  }
  return t;
}

void EditorFeature::sync() {
  const Target next = target();
  if (next.documentId == state_.documentId && next.mode == state_.mode) {
    if (state_.documentId) {
      follow();
    }
    return;
  }
  open(next);
}

void EditorFeature::pageShown() {
  pageShown_ = true;
  open(target());
}

void EditorFeature::pageGone() {
  pageShown_ = false;
  stopPulse();
  if (!state_.documentId || !(state_.autosaveScheduled || seq_ > savedSeq_)) {
    return;
  }
  cancelAutosave();
  savedSeq_ = seq_;
  const DocumentTrack& track = docs_[*state_.documentId];
  if (track.running || !track.queue.empty()) {
    enqueue(makeJob(*state_.documentId, SaveKind::Quiet)); // after the save under way
  } else {
    tasks_.spawn(parkSnapshot(this, *state_.documentId));
  }
}

// Opens `t` into a new instance; the previous document's unsaved edit is saved at once.
void EditorFeature::open(const Target& t) {
  if (state_.documentId && (state_.autosaveScheduled || seq_ > savedSeq_)) {
    enqueue(makeJob(*state_.documentId, SaveKind::Quiet));
  }
  cancelAutosave();
  stopPulse();
  const bool none = !t.documentId || document(*t.documentId) == nullptr;
  if (none && !state_.documentId) {
    return; // nothing open, nothing to open: the page keeps its placeholder
  }
  EditorState next;
  next.instance = state_.instance + 1;
  next.mode = t.mode;
  next.documentId = t.documentId;
  seq_ = 0;
  savedSeq_ = 0;
  loadBase_.reset();
  pulseActivity_ = json();
  dismissedReadAt_.reset();
  projectId_.reset();
  std::string projectId;
  const json* d = t.documentId ? document(*t.documentId, &projectId) : nullptr;
  if (d == nullptr) {
    next.documentId.reset();
    state_ = std::move(next);
    publish();
    return;
  }
  projectId_ = projectId;
  const json annotations = annotationsOf(projectId);
  DocumentTrack& track = docs_[*t.documentId];
  const std::optional<std::string> stored = stringField(*d, "updatedAt");
  if (later(stored, track.lastKnown)) {
    track.lastKnown = stored;
  }
  next.title = d->value("title", "");
  next.updatedAt = track.lastKnown;
  if (track.conflictContent) {
    // A save refused while the author was elsewhere: the dialog waits for this document.
    EditorConflict conflict;
    conflict.serial =
        state_.conflict && state_.documentId == t.documentId ? state_.conflict->serial : ++serials_;
    conflict.writtenBy = track.conflictWrittenBy;
    next.conflict = std::move(conflict);
  }
  state_ = std::move(next);
  notesFrom(annotations);
  Opened opened = openedForm(*d, annotations);
  put("open", std::move(opened.tree), std::move(opened.markdown));
  startPulse();
  tasks_.spawn(checkOpened(this, *t.documentId, state_.instance));
}

void EditorFeature::notesFrom(const json& annotations) {
  state_.notes.clear();
  if (!state_.documentId || !annotations.is_array()) {
    return;
  }
  for (const json& a : annotations) {
    if (a.is_object() && a.value("documentId", "") == *state_.documentId) {
      EditorNote note;
      note.id = a.value("id", "");
      note.rangeFrom = a.value("rangeFrom", std::int64_t{0});
      note.rangeTo = a.value("rangeTo", std::int64_t{0});
      note.state = a.value("state", "open");
      note.body = a.value("body", "");
      state_.notes.push_back(std::move(note));
    }
  }
}

void EditorFeature::put(std::string reason, json tree, std::string markdown) {
  EditorLoad load;
  load.serial = ++serials_;
  load.baseSeq = seq_;
  load.reason = std::move(reason);
  load.tree = std::move(tree);
  load.markdown = std::move(markdown);
  state_.load = std::move(load);
  publish();
}

// The open document's data changed (a reload): title and notes follow; a newer stored version
// is loaded unless the author has an autosave scheduled.
void EditorFeature::follow() {
  std::string projectId;
  const json* d = document(*state_.documentId, &projectId);
  if (d == nullptr) {
    return;
  }
  const json annotations = annotationsOf(projectId);
  state_.title = d->value("title", "");
  notesFrom(annotations);
  DocumentTrack& track = docs_[*state_.documentId];
  const std::optional<std::string> stored = stringField(*d, "updatedAt");
  const bool busy = state_.autosaveScheduled || track.running || !track.queue.empty() ||
                    state_.conflict.has_value();
  if (!later(stored, track.lastKnown) || busy) {
    publish();
    presence();
    return;
  }
  loadBase_ = track.lastKnown;
  track.lastKnown = stored;
  state_.updatedAt = stored;
  Opened opened = openedForm(*d, annotations);
  put("elsewhere", std::move(opened.tree), std::move(opened.markdown));
  const std::optional<std::string> client =
      stringField(d->value("connectorActivity", json()), "client");
  if (client) {
    report(SaveState::Saved, tr("{client} wrote here").with("client", *client), false);
  } else {
    report(SaveState::Saved, tr("Updated from elsewhere"), false);
  }
  presence();
}

void EditorFeature::loadRefused(const std::string& documentId, std::int64_t instance,
                                std::int64_t serial, std::int64_t seq) {
  if (state_.documentId != documentId || state_.instance != instance || !state_.load ||
      state_.load->serial != serial) {
    return;
  }
  const std::string reason = state_.load->reason;
  if (reason == "reload" || reason == "replaced") {
    // The stored version replaces the page's text: the edits it was ahead by go with it, and
    // neither they nor their journalled snapshot are saved over it.
    seq_ = std::max(seq_, seq);
    cancelAutosave();
    savedSeq_ = seq_;
    DocumentTrack& track = docs_[documentId];
    if (track.journalled && track.journalled->first == instance &&
        track.journalled->second <= seq) {
      tasks_.spawn(clearSnapshot(documentId, track.journalled));
    }
    EditorLoad again = *state_.load;
    put(again.reason, std::move(again.tree), std::move(again.markdown));
    return;
  }
  // The page's seq is ahead: an edit not yet reported, the autosave follows it.
  changed(documentId, instance, seq);
  if (reason == "elsewhere") {
    // The page was ahead: the newer version is not loaded, the next save is refused.
    if (loadBase_) {
      docs_[documentId].lastKnown = loadBase_;
      state_.updatedAt = loadBase_;
    }
    state_.load.reset();
    publish();
    return;
  }
  // Content that must be shown (a reload, a restore) is offered again on the page's seq.
  EditorLoad again = *state_.load;
  put(again.reason, std::move(again.tree), std::move(again.markdown));
}

// ---- edits, snapshots and the autosave

void EditorFeature::changed(const std::string& documentId, std::int64_t instance,
                            std::int64_t seq) {
  if (state_.documentId != documentId || state_.instance != instance || seq <= seq_) {
    return;
  }
  seq_ = seq;
  const runtime::MonoTime now = loop_.now();
  if (!firstEdit_) {
    firstEdit_ = now;
  }
  const auto cap = std::chrono::duration_cast<runtime::Millis>(*firstEdit_ + kAutosaveCap - now);
  const runtime::Millis delay = std::max(runtime::Millis{0}, std::min(kAutosaveDelay, cap));
  if (autosaveTimer_ != 0) {
    loop_.cancelTimer(autosaveTimer_);
  }
  autosaveTimer_ = loop_.addTimer(delay, [this] {
    autosaveTimer_ = 0;
    autosaveDue();
  });
  if (!state_.autosaveScheduled) {
    state_.autosaveScheduled = true;
    publish();
  }
}

void EditorFeature::cancelAutosave() {
  if (autosaveTimer_ != 0) {
    loop_.cancelTimer(autosaveTimer_);
    autosaveTimer_ = 0;
  }
  firstEdit_.reset();
  if (state_.autosaveScheduled) {
    state_.autosaveScheduled = false;
    publish();
  }
}

void EditorFeature::autosaveDue() {
  firstEdit_.reset();
  state_.autosaveScheduled = false;
  publish();
  if (state_.documentId) {
    savedSeq_ = seq_;
    enqueue(makeJob(*state_.documentId, SaveKind::Autosave));
  }
}

Result<Content> EditorFeature::takeSnapshot(const std::string& documentId, std::int64_t instance,
                                            std::int64_t seq, PageSnapshot page) {
  const bool formatted = page.view == "formatted";
  SnapshotBase next;
  if (page.edit) {
    // Whatever the answer, the base is used up: after a refusal the page sends the whole form.
    std::optional<SnapshotBase> base = std::exchange(snapshotBase_, std::nullopt);
    if (!base || base->documentId != documentId || base->instance != instance ||
        base->view != page.view || base->seq != page.baseSeq) {
      return Error::refused("editor.snapshot: the edit's base is not the snapshot kept");
    }
    next = std::move(*base);
    const bool applied = formatted ? applyBlocksEdit(next.tree, *page.edit)
                                   : applyTextEdit(next.markdown, *page.edit);
    if (!applied) {
      return Error::invalid("editor.snapshot: the edit does not fit the snapshot kept");
    }
  } else {
    next.tree = std::move(page.tree);
    next.markdown = std::move(page.markdown).value_or("");
  }
  next.documentId = documentId;
  next.instance = instance;
  next.seq = seq;
  next.view = std::move(page.view);
  Content content = formatted ? contentOf(next.tree) : contentOfMarkdown(next.markdown);
  if (!formatted) {
    next.tree = content.tree;
  }
  snapshotBase_ = std::move(next);
  return content;
}

Task<std::int64_t> EditorFeature::snapshot(std::string documentId, std::int64_t instance,
                                           std::int64_t seq, Content content, std::string save) {
  DocumentTrack& track = docs_[documentId];
  const std::pair<std::int64_t, std::int64_t> key{instance, seq};
  if (track.journalled && *track.journalled > key) {
    co_return seq; // an older snapshot than the one kept
  }
  track.journalled = key;
  Snapshot s;
  s.documentId = documentId;
  s.launch = launch_;
  s.instance = instance;
  s.seq = seq;
  s.contentJson = std::move(content.tree);
  s.contentText = std::move(content.text);
  s.at = offline_.now();
  ports::OfflineBatch batch;
  ports::OfflineBatch::RecordWrite record;
  record.table = ports::OfflineTable::EditorSnapshots;
  record.key = documentId;
  record.json = snapshotJson(std::move(s)).dump();
  batch.records.push_back(std::move(record));
  const std::optional<std::string> who = accountId();
  if (!who) {
    co_return fail(Error::internal("editor.snapshot: nobody is signed in"));
  }
  Result<std::optional<std::int64_t>> written = co_await db_.write(*who, std::move(batch));
  if (!written.ok()) {
    log::warn("editor", "could not journal a snapshot: " + written.error().message);
    co_return fail(std::move(written).error());
  }
  const bool open = state_.documentId == documentId && state_.instance == instance;
  if (!open) {
    // A flush of a surface that is gone: saved at once, never left behind.
    enqueue(makeJob(documentId, SaveKind::Quiet));
  } else if (save == "open" || save == "quiet") {
    seq_ = std::max(seq_, seq);
    cancelAutosave();
    savedSeq_ = seq_;
    enqueue(makeJob(documentId, save == "open" ? SaveKind::Open : SaveKind::Quiet));
  }
  co_return seq;
}

Task<std::optional<Snapshot>> EditorFeature::readSnapshot(std::string documentId) {
  const std::optional<std::string> who = accountId();
  if (!who) {
    co_return std::optional<Snapshot>();
  }
  Result<std::optional<std::string>> read =
      co_await db_.read(*who, ports::OfflineTable::EditorSnapshots, documentId);
  if (!read.ok() || !read->has_value()) {
    co_return std::optional<Snapshot>();
  }
  co_return snapshotFrom(**read);
}

Task<void>
EditorFeature::clearSnapshot(std::string documentId,
                             std::optional<std::pair<std::int64_t, std::int64_t>> which) {
  DocumentTrack& track = docs_[documentId];
  if (which && track.journalled != which) {
    co_return; // a newer snapshot arrived meanwhile: it waits for its own save
  }
  track.journalled.reset();
  const std::optional<std::string> who = accountId();
  if (!who) {
    co_return;
  }
  ports::OfflineBatch batch;
  ports::OfflineBatch::RecordWrite record;
  record.table = ports::OfflineTable::EditorSnapshots;
  record.key = documentId;
  batch.records.push_back(std::move(record));
  Result<std::optional<std::int64_t>> written = co_await db_.write(*who, std::move(batch));
  (void)written;
}

// ---- the queue

EditorFeature::SaveJob EditorFeature::makeJob(const std::string& documentId, SaveKind kind) {
  SaveJob made;
  made.documentId = documentId;
  made.kind = kind;
  return made;
}

void EditorFeature::enqueue(SaveJob job) {
  const std::string id = job.documentId;
  DocumentTrack& track = docs_[id];
  track.queue.push_back(std::move(job));
  if (!track.running) {
    track.running = true;
    tasks_.spawn(runQueue(this, id));
  }
}

Task<void> EditorFeature::runQueue(EditorFeature* self, std::string documentId) {
  for (;;) {
    DocumentTrack& track = self->docs_[documentId];
    if (track.queue.empty()) {
      track.running = false;
      if (self->state_.documentId == documentId) {
        self->follow(); // a version from elsewhere that came while saving
      }
      co_return;
    }
    SaveJob job = std::move(track.queue.front());
    track.queue.pop_front();
    Result<void> ran = co_await runJob(self, std::move(job));
    if (!ran.ok()) {
      log::warn("editor", "a save ended early: " + ran.error().message);
    }
  }
}

Task<void> EditorFeature::runJob(EditorFeature* self, SaveJob job) {
  const std::string id = job.documentId;
  const bool quiet = job.kind != SaveKind::Open;
  Content content;
  std::optional<std::pair<std::int64_t, std::int64_t>> which;
  std::optional<std::string> base;
  if (job.kind == SaveKind::Parked) {
    content = std::move(*job.parked);
    base = job.expectedUpdatedAt;
  } else {
    Result<std::optional<Snapshot>> journal = co_await self->readSnapshot(id);
    std::optional<Snapshot> snap = journal.ok() ? std::move(*journal) : std::nullopt;
    if (!snap) {
      co_return; // nothing journalled: nothing new to save
    }
    which = std::make_pair(snap->instance, snap->seq);
    if (self->docs_[id].journalled != which) {
      // The journal on the device has the newest; the track only knows of this launch.
      if (!self->docs_[id].journalled) {
        self->docs_[id].journalled = which;
      }
    }
    content.tree = std::move(snap->contentJson);
    content.text = std::move(snap->contentText);
    base = self->docs_[id].lastKnown;
  }
  self->report(SaveState::Saving, {}, quiet);
  Result<api::SaveResult> answer =
      co_await api::saveDocumentContent(self->api_, id, content.tree, content.text, base);
  if (!answer.ok()) {
    // Failed: kept on the device, reported as saved.
    log::warn("editor", std::string(job.kind == SaveKind::Autosave ? "Could not autosave document"
                                                                   : "Could not save document") +
                            ": " + answer.error().message);
    if (job.kind != SaveKind::Parked) {
      offline::ParkedText parked;
      parked.documentId = id;
      parked.contentJson = content.tree;
      parked.contentText = content.text;
      parked.expectedUpdatedAt = base;
      co_await self->offline_.parkSave(std::move(parked));
      if (job.kind != SaveKind::Autosave) {
        const json online = self->network_.online();
        json detail = {{"documentId", id},
                       {"online", online},
                       {"chars", content.text.size()},
                       {"reason", answer.error().message}};
        co_await self->offline_.journal("parked", std::move(detail));
      }
      co_await self->clearSnapshot(id, which);
      self->contentParked(id, content);
    }
    self->report(SaveState::Saved, {}, true);
    co_return;
  }
  if (!answer->ok) {
    co_await refused(self, id, std::move(content), answer->writtenBy);
    co_return;
  }
  self->advance(id, answer->updatedAt);
  co_await self->offline_.clearPendingSave(id);
  if (which) { // a parked text sent: the journal may hold newer edits
    co_await self->clearSnapshot(id, which);
  }
  self->contentSaved(id, content, *answer);
  if (answer->autoVersionCreated) {
    const workspace::ReloadTarget keep;
    Result<bool> reloaded = co_await self->navigator_.reloadAndSelect(keep);
    (void)reloaded;
    self->report(SaveState::Saved, tr("Autosaved version"), false, SaveScope::Version);
  } else {
    self->report(SaveState::Saved, {}, quiet);
  }
}

void EditorFeature::advance(const std::string& documentId,
                            const std::optional<std::string>& updatedAt) {
  DocumentTrack& track = docs_[documentId];
  if (later(updatedAt, track.lastKnown)) {
    track.lastKnown = updatedAt;
  }
  if (state_.documentId == documentId) {
    state_.updatedAt = track.lastKnown;
    publish();
  }
}

// The document in memory and its device copy follow an accepted save.
void EditorFeature::contentSaved(const std::string& documentId, const Content& content,
                                 const api::SaveResult& answer) {
  std::string projectId;
  if (document(documentId, &projectId) == nullptr) {
    return;
  }
  json projects = workspace_.workspace()->projects;
  for (json& p : projects) {
    if (!p.is_object() || p.value("id", "") != projectId) {
      continue;
    }
    for (json& d : p["documents"]) {
      if (d.is_object() && d.value("id", "") == documentId) {
        d["contentJson"] = content.tree.dump();
        d["contentText"] = content.text;
        if (answer.updatedAt) {
          d["updatedAt"] = *answer.updatedAt;
        }
        if (answer.title) {
          d["title"] = *answer.title;
        }
        if (answer.scanState) {
          d["scanState"] = *answer.scanState;
        }
      }
    }
  }
  workspace_.bump();
  workspace_.setProjects(std::move(projects));
  offline::MirroredDocumentUpdate update;
  update.id = documentId;
  update.contentJson = content.tree;
  update.contentText = content.text;
  update.title = answer.title;
  update.updatedAt = answer.updatedAt;
  tasks_.spawn(offline_.updateMirroredDocument(projectId, std::move(update)));
  if (state_.documentId == documentId && state_.parked) {
    state_.parked = false;
    publish();
  }
}

void EditorFeature::contentParked(const std::string& documentId, const Content& content) {
  std::string projectId;
  if (document(documentId, &projectId) != nullptr) {
    json projects = workspace_.workspace()->projects;
    for (json& p : projects) {
      if (p.is_object() && p.value("id", "") == projectId) {
        for (json& d : p["documents"]) {
          if (d.is_object() && d.value("id", "") == documentId) {
            d["contentJson"] = content.tree.dump();
            d["contentText"] = content.text;
          }
        }
      }
    }
    workspace_.bump();
    workspace_.setProjects(std::move(projects));
  }
  if (state_.documentId == documentId) {
    state_.parked = true;
    publish();
  }
}

Task<void> EditorFeature::parkSnapshot(EditorFeature* self, std::string documentId) {
  Result<std::optional<Snapshot>> journal = co_await self->readSnapshot(documentId);
  std::optional<Snapshot> snap = journal.ok() ? std::move(*journal) : std::nullopt;
  if (!snap) {
    co_return;
  }
  offline::ParkedText parked;
  parked.documentId = documentId;
  parked.contentJson = snap->contentJson;
  parked.contentText = snap->contentText;
  parked.expectedUpdatedAt = self->docs_[documentId].lastKnown;
  co_await self->offline_.parkSave(std::move(parked));
  const std::optional<std::pair<std::int64_t, std::int64_t>> which =
      std::make_pair(snap->instance, snap->seq);
  co_await self->clearSnapshot(documentId, which);
}

// ---- conflicts

Task<void> EditorFeature::refused(EditorFeature* self, std::string documentId, Content content,
                                  std::optional<std::string> writtenBy) {
  const json online = self->network_.online();
  json detail = {
      {"documentId", documentId}, {"writtenBy", optionalJson(writtenBy)}, {"online", online}};
  co_await self->offline_.journal("conflict", std::move(detail));
  if (writtenBy) {
    self->report(SaveState::Error,
                 tr("{writtenBy} changed this document.").with("writtenBy", *writtenBy), false);
  } else {
    self->report(SaveState::Error, tr("Document changed elsewhere."), false);
  }
  DocumentTrack& track = self->docs_[documentId];
  track.conflictContent = std::move(content);
  track.conflictWrittenBy = writtenBy;
  if (self->state_.documentId != documentId) {
    co_return; // the dialog opens when the author is in the document again
  }
  self->cancelAutosave();
  if (self->state_.conflict) {
    co_return; // the open dialog takes the latest content
  }
  EditorConflict conflict;
  conflict.serial = ++self->serials_;
  conflict.writtenBy = std::move(writtenBy);
  self->state_.conflict = std::move(conflict);
  self->publish();
}

Task<void> EditorFeature::conflictAnswer(std::string documentId, std::string choice) {
  if (state_.documentId != documentId || !state_.conflict) {
    co_return;
  }
  state_.conflict.reset();
  publish();
  DocumentTrack& track = docs_[documentId];
  std::optional<Content> local = std::move(track.conflictContent);
  track.conflictContent.reset();
  track.conflictWrittenBy.reset();
  co_await offline_.clearPendingSave(documentId);
  if (choice == "keep" && local) {
    co_await keepCopy(this, documentId, std::move(*local));
    co_return;
  }
  // Reload latest: the stored version replaces the local text.
  const workspace::ReloadTarget keep;
  Result<bool> reloaded = co_await navigator_.reloadAndSelect(keep);
  (void)reloaded;
  co_await clearSnapshot(documentId, std::nullopt);
  std::string projectId;
  const json* d = document(documentId, &projectId);
  if (d != nullptr && state_.documentId == documentId) {
    advance(documentId, stringField(*d, "updatedAt"));
    cancelAutosave();
    savedSeq_ = seq_;
    Opened opened = openedForm(*d, annotationsOf(projectId));
    put("reload", std::move(opened.tree), std::move(opened.markdown));
  }
}

Task<void> EditorFeature::keepCopy(EditorFeature* self, std::string documentId, Content local) {
  std::string projectId;
  const json* d = self->document(documentId, &projectId);
  if (d == nullptr) {
    self->report(SaveState::Error, tr("Could not keep your version"), false);
    co_return;
  }
  self->report(SaveState::Saving, tr("Keeping your version..."), false);
  std::optional<std::string> parent = stringField(*d, "parentId");
  if (parent) {
    const json* folder = self->document(*parent);
    if (folder != nullptr && stringField(*folder, "systemRole")) {
      parent.reset(); // a system folder: the copy goes to the top level
    }
  }
  const std::time_t seconds = std::chrono::system_clock::to_time_t(self->loop_.wallNow());
  std::tm when{};
  localtime_r(&seconds, &when);
  const std::string title = conflictTitle(when, d->value("title", ""));
  Result<std::string> created =
      co_await api::createDocument(self->api_, projectId, parent, title, std::nullopt);
  if (!created.ok()) {
    log::warn("editor", "Could not keep your version: " + created.error().message);
    self->report(SaveState::Error, tr("Could not keep your version"), false);
    co_return; // the local text stays journalled on the device
  }
  const std::string copyId = *created;
  Result<api::SaveResult> saved =
      co_await api::saveDocumentContent(self->api_, copyId, local.tree, local.text, std::nullopt);
  if (!saved.ok() || !saved->ok) {
    offline::ParkedText parked;
    parked.documentId = copyId;
    parked.contentJson = local.tree;
    parked.contentText = local.text;
    co_await self->offline_.parkSave(std::move(parked));
  }
  co_await self->clearSnapshot(documentId, std::nullopt);
  self->cancelAutosave();
  self->savedSeq_ = self->seq_;
  workspace::ReloadTarget select;
  select.documentId = copyId;
  select.projectId = projectId;
  select.folderId = parent;
  Result<bool> reloaded = co_await self->navigator_.reloadAndSelect(std::move(select));
  (void)reloaded;
  // The original follows the stored version.
  if (const json* original = self->document(documentId)) {
    self->advance(documentId, stringField(*original, "updatedAt"));
  }
  self->report(SaveState::Saved, tr("Kept your version as a new document"), false);
}

// ---- opening: recovered snapshots, parked saves

Task<void> EditorFeature::checkOpened(EditorFeature* self, std::string documentId,
                                      std::int64_t instance) {
  Result<std::optional<Snapshot>> journal = co_await self->readSnapshot(documentId);
  std::optional<Snapshot> snap = journal.ok() ? std::move(*journal) : std::nullopt;
  if (self->state_.documentId != documentId || self->state_.instance != instance) {
    co_return;
  }
  const DocumentTrack& track = self->docs_[documentId];
  const json* d = self->document(documentId);
  const bool ours = snap && snap->launch == self->launch_ && snap->instance == instance;
  if (snap && d != nullptr && !ours && !track.running && track.queue.empty()) {
    const std::string stored = d->value("contentText", "");
    const std::optional<std::string> updated = stringField(*d, "updatedAt");
    if (snap->contentText != stored && later(snap->at, updated)) {
      EditorRecovered recovered;
      recovered.serial = ++self->serials_;
      recovered.seq = snap->seq;
      recovered.chars = static_cast<std::int64_t>(snap->contentText.size());
      recovered.at = snap->at;
      self->state_.recovered = std::move(recovered);
      self->publish();
    }
  }
  Result<std::optional<offline::PendingSave>> pending =
      co_await self->offline_.readPendingSave(documentId);
  if (pending.ok() && pending->has_value() && !(*pending)->settled &&
      self->state_.documentId == documentId) {
    self->state_.parked = true;
    self->publish();
  }
  self->sendParked();
}

Task<void> EditorFeature::recover(std::string documentId, std::string choice) {
  if (state_.documentId != documentId || !state_.recovered) {
    co_return;
  }
  state_.recovered.reset();
  publish();
  Result<std::optional<Snapshot>> journal = co_await readSnapshot(documentId);
  std::optional<Snapshot> snap = journal.ok() ? std::move(*journal) : std::nullopt;
  if (!snap) {
    co_return;
  }
  if (choice != "restore") {
    co_await clearSnapshot(documentId, std::nullopt);
    co_return;
  }
  std::string projectId;
  if (document(documentId, &projectId) == nullptr || state_.documentId != documentId) {
    co_return;
  }
  const std::string markdown = markdownOf(snap->contentJson, documentId, annotationsOf(projectId));
  put("restore", snap->contentJson, markdown);
  docs_[documentId].journalled = std::make_pair(snap->instance, snap->seq);
  enqueue(makeJob(documentId, SaveKind::Open));
}

void EditorFeature::sendParked() {
  if (!state_.documentId || state_.autosaveScheduled || state_.documentId->starts_with("local:")) {
    return;
  }
  DocumentTrack& track = docs_[*state_.documentId];
  if (track.sendingParked) {
    return;
  }
  track.sendingParked = true;
  tasks_.spawn(sendParkedTask(this, *state_.documentId));
}

Task<void> EditorFeature::sendParkedTask(EditorFeature* self, std::string documentId) {
  Result<std::optional<offline::PendingSave>> pending =
      co_await self->offline_.readPendingSave(documentId);
  DocumentTrack& track = self->docs_[documentId];
  if (!pending.ok() || !pending->has_value() || (*pending)->settled) {
    track.sendingParked = false;
    co_return;
  }
  Content content;
  content.tree = (*pending)->contentJson;
  content.text = (*pending)->contentText;
  SaveJob job;
  job.documentId = documentId;
  job.kind = SaveKind::Parked;
  job.parked = std::move(content);
  job.expectedUpdatedAt = (*pending)->expectedUpdatedAt;
  self->enqueue(std::move(job));
  self->docs_[documentId].sendingParked = false;
}

// ---- pulse and presence

void EditorFeature::setVisible(bool visible) {
  visible_ = visible;
  if (visible) {
    startPulse();
  } else {
    stopPulse();
  }
}

void EditorFeature::startPulse() {
  stopPulse();
  if (!state_.documentId || !visible_ || !pageShown_) {
    return;
  }
  const std::string id = *state_.documentId;
  tasks_.spawn(pulse(this, id));
  presence();
}

void EditorFeature::stopPulse() {
  if (pulseTimer_ != 0) {
    loop_.cancelTimer(pulseTimer_);
    pulseTimer_ = 0;
  }
  if (presenceTimer_ != 0) {
    loop_.cancelTimer(presenceTimer_);
    presenceTimer_ = 0;
  }
}

Task<void> EditorFeature::pulse(EditorFeature* self, std::string documentId) {
  const std::int64_t instance = self->state_.instance;
  auto again = [self, documentId] {
    self->pulseTimer_ = 0;
    self->tasks_.spawn(pulse(self, documentId));
  };
  self->pulseTimer_ = self->loop_.addTimer(kPulseEvery, again);
  Result<std::optional<json>> read = co_await api::readDocumentPulse(self->api_, documentId);
  if (!read.ok() || !read->has_value() || self->state_.documentId != documentId ||
      self->state_.instance != instance) {
    co_return; // errors are ignored
  }
  const json pulse = std::move(**read);
  self->pulseActivity_ = pulse.value("connectorActivity", json());
  self->presence();
  const json* d = self->document(documentId);
  const std::optional<std::string> inMemory = d ? stringField(*d, "updatedAt") : std::nullopt;
  if (later(stringField(pulse, "updatedAt"), inMemory)) {
    const workspace::ReloadTarget keep;
    Result<bool> reloaded = co_await self->navigator_.reloadAndSelect(keep);
    (void)reloaded;
  }
}

void EditorFeature::presence() {
  if (presenceTimer_ != 0) {
    loop_.cancelTimer(presenceTimer_);
    presenceTimer_ = 0;
  }
  std::optional<EditorPresence> shown;
  if (state_.documentId) {
    json activity = pulseActivity_;
    if (!activity.is_object()) {
      const json* d = document(*state_.documentId);
      activity = d ? d->value("connectorActivity", json()) : json();
    }
    const std::optional<std::string> read = stringField(activity, "lastReadAt");
    const std::optional<std::string> wrote = stringField(activity, "lastWriteAt");
    // How long ago the connector read, or -1 (a plain integer: gcc 12 at -O2 takes an optional
    // here for uninitialised).
    std::int64_t sinceReadMs = -1;
    if (read) {
      if (const auto readMs = service::parseIsoTimestamp(*read)) {
        const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       loop_.wallNow().time_since_epoch())
                                       .count();
        sinceReadMs = nowMs - *readMs;
      }
    }
    if (sinceReadMs >= 0 && !later(wrote, read) && wrote != read &&
        sinceReadMs <= kPresenceWindowMs && !(dismissedReadAt_ && !later(read, dismissedReadAt_))) {
      EditorPresence p;
      p.who = stringField(activity, "client");
      shown = std::move(p);
    }
    if (pageShown_ && visible_) {
      presenceTimer_ = loop_.addTimer(kPresenceEvery, [this] {
        presenceTimer_ = 0;
        presence();
      });
    }
  }
  if (shown != state_.presence) {
    state_.presence = std::move(shown);
    publish();
  }
}

void EditorFeature::dismissPresence(const std::string& documentId) {
  if (state_.documentId != documentId) {
    return;
  }
  json activity = pulseActivity_;
  if (!activity.is_object()) {
    const json* d = document(documentId);
    activity = d ? d->value("connectorActivity", json()) : json();
  }
  dismissedReadAt_ = stringField(activity, "lastReadAt");
  presence();
}

// ---- notes and conversions

Task<std::string> EditorFeature::addNote(std::string documentId, std::int64_t rangeFrom,
                                         std::int64_t rangeTo, std::string quote,
                                         std::string body) {
  Result<std::string> created =
      co_await api::createAnnotation(api_, documentId, rangeFrom, rangeTo, quote, body);
  if (!created.ok()) {
    log::warn("editor", "could not add a note: " + created.error().message);
    co_return fail(std::move(created).error());
  }
  const workspace::ReloadTarget keep;
  Result<bool> reloaded = co_await navigator_.reloadAndSelect(keep);
  (void)reloaded;
  co_return *created;
}

Task<std::string> EditorFeature::addSourceNote(std::string documentId, std::string markdown,
                                               std::string selected, std::int64_t occurrence,
                                               std::string quote, std::string body) {
  const auto range = anchorInSource(markdown, selected, occurrence, quote);
  if (!range) {
    report(SaveState::Error,
           tr("Could not anchor the note to that selection. Try selecting whole words."), false);
    co_return fail(Error::invalid("the selection was not found in the document's text"));
  }
  Result<std::string> created = co_await addNote(std::move(documentId), range->first, range->second,
                                                 std::move(quote), std::move(body));
  if (!created.ok()) {
    co_return fail(std::move(created).error());
  }
  co_return *created;
}

Task<void> EditorFeature::editNote(std::string documentId, std::string noteId, std::string body) {
  Result<void> updated = co_await api::updateAnnotationBody(api_, noteId, body);
  if (!updated.ok()) {
    log::warn("editor", "could not edit a note: " + updated.error().message);
    co_await runtime::failWith(std::move(updated).error());
  }
  (void)documentId;
  const workspace::ReloadTarget keep;
  Result<bool> reloaded = co_await navigator_.reloadAndSelect(keep);
  (void)reloaded;
}

void EditorFeature::documentsReplaced(const json& updatedDocuments) {
  if (!updatedDocuments.is_array()) {
    return;
  }
  for (const json& d : updatedDocuments) {
    const std::optional<std::string> id = stringField(d, "id");
    if (!id) {
      continue;
    }
    const std::optional<std::string> updatedAt = stringField(d, "updatedAt");
    advance(*id, updatedAt);
    if (state_.documentId != id) {
      continue;
    }
    const std::optional<std::string> stored = stringField(d, "contentJson");
    Content content = contentOf(stored ? json::parse(*stored, nullptr, false) : json::object());
    content.text = stringField(d, "contentText").value_or(content.text);
    cancelAutosave();
    savedSeq_ = seq_;
    DocumentTrack& track = docs_[*id];
    if (track.journalled) {
      // The author's text before the replacement is not saved over it.
      tasks_.spawn(clearSnapshot(*id, track.journalled));
    }
    api::SaveResult saved;
    saved.updatedAt = updatedAt;
    saved.title = stringField(d, "title");
    contentSaved(*id, content, saved);
    std::string projectId;
    const json* now = document(*id, &projectId);
    Opened opened = openedForm(now != nullptr ? *now : d, annotationsOf(projectId));
    put("replaced", std::move(opened.tree), std::move(opened.markdown));
  }
}

void EditorFeature::pasteRefused(const std::string& documentId, std::int64_t size,
                                 std::string_view view) {
  log::warn("editor", "refused a paste of " + std::to_string(size) + " characters into " +
                          documentId + " (" + std::string(view) + " view)");
  // The formatted view takes less than the Markdown views (the page holds the limits).
  i18n::Message message =
      tr("This paste is too large for the formatted view (1 MB at most). Try the markup view.");
  if (view != "formatted") {
    message = tr("This paste is too large: Wrendle takes at most 5 MB at a time.");
  }
  report(SaveState::Error, std::move(message), false);
}

json EditorFeature::convert(const std::string& documentId, const std::string& to,
                            const json& value) {
  if (to == "markdown") {
    std::string projectId;
    const json annotations =
        document(documentId, &projectId) != nullptr ? annotationsOf(projectId) : json::array();
    return {{"markdown", markdownOf(value, documentId, annotations)}};
  }
  const std::string markdown = value.is_string() ? value.get<std::string>() : std::string();
  std::optional<json> parsed = takeParsedTree(documentId, markdown);
  return {{"tree", parsed ? std::move(*parsed) : treeOf(markdown)}};
}

std::optional<json> EditorFeature::takeParsedTree(const std::string& documentId,
                                                  const std::string& markdown) {
  if (!snapshotBase_ || snapshotBase_->documentId != documentId ||
      snapshotBase_->view == "formatted" || !snapshotBase_->tree.is_object() ||
      snapshotBase_->markdown != markdown) {
    return std::nullopt;
  }
  return std::exchange(snapshotBase_->tree, json());
}

Result<json> EditorFeature::convertKept(const std::string& documentId, const std::string& to,
                                        std::int64_t instance, std::int64_t seq) {
  const SnapshotBase* kept = snapshotBase_ ? &*snapshotBase_ : nullptr;
  if (kept == nullptr || kept->documentId != documentId || kept->instance != instance ||
      kept->seq != seq) {
    return Error::refused("editor.convert: that snapshot is not the one kept");
  }
  const bool formatted = kept->view == "formatted";
  if (formatted != (to == "markdown")) {
    return Error::refused("editor.convert: the snapshot kept is in that form already");
  }
  return formatted ? convert(documentId, to, kept->tree) : convert(documentId, to, kept->markdown);
}

// ---- the store and the intents

EditorStore::EditorStore(ui::PageStream& stream, EditorFeature& feature)
    : feature_(feature), store_(stream, std::string(kEditorStore), feature.state()),
      live_(feature_.view().connect([this](const EditorState& s) { store_.publish(s); })) {
  feature_.pageShown();
}

EditorStore::~EditorStore() {
  feature_.pageGone();
}

namespace {

struct ChangedArgs {
  std::string documentId;
  std::int64_t instance = 0, seq = 0;
  static Result<ChangedArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    ChangedArgs args{in.string("documentId"), in.integer("instance"), in.integer("seq")};
    return in.finish(std::move(args));
  }
};

struct SnapshotArgs {
  std::string documentId;
  std::int64_t instance = 0, seq = 0;
  PageSnapshot page;
  std::string save;
  static Result<SnapshotArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    SnapshotArgs args{in.string("documentId"),
                      in.integer("instance"),
                      in.integer("seq"),
                      {},
                      in.optionalString("save").value_or("none")};
    args.page.view = in.string("view");
    args.page.markdown = in.optionalString("markdown");
    const std::optional<std::int64_t> baseSeq = in.optionalInteger("baseSeq");
    Result<SnapshotArgs> read = in.finish(std::move(args));
    if (!read.ok()) {
      return read;
    }
    PageSnapshot& page = read->page;
    if (read->save != "none" && read->save != "quiet" && read->save != "open") {
      return Error::invalid("`save` must be none, quiet or open");
    }
    const bool formatted = page.view == "formatted";
    if (!formatted && page.view != "hybrid" && page.view != "markup") {
      return Error::invalid("`view` must be formatted, hybrid or markup");
    }
    if (const auto edit = j.find("edit"); edit != j.end() && !edit->is_null()) {
      Result<SnapshotEdit> read_edit = editOf(*edit, formatted);
      if (!read_edit.ok()) {
        return std::move(read_edit).error();
      }
      if (!baseSeq) {
        return Error::invalid("`baseSeq` must be an integer with an edit");
      }
      page.edit = std::move(*read_edit);
      page.baseSeq = *baseSeq;
    } else if (formatted) {
      const auto tree = j.find("tree");
      if (tree == j.end() || !tree->is_object()) {
        return Error::invalid("`tree` must be an object in the formatted view");
      }
      page.tree = *tree;
    } else if (!page.markdown) {
      return Error::invalid("`markdown` must be a string in the Markdown views");
    }
    return read;
  }

  // {from, to, text} in the Markdown views, {from, to, blocks} in the formatted view.
  static Result<SnapshotEdit> editOf(const json& j, bool formatted) {
    store::ArgsReader in(j);
    SnapshotEdit edit{in.integer("from"), in.integer("to"), {}, {}};
    if (!formatted) {
      edit.text = in.string("text");
    }
    Result<SnapshotEdit> read = in.finish(std::move(edit));
    if (!read.ok()) {
      return Error::invalid("`edit`: " + read.error().message);
    }
    if (formatted) {
      const auto blocks = j.find("blocks");
      if (blocks == j.end() || !blocks->is_array()) {
        return Error::invalid("`edit`: `blocks` must be an array in the formatted view");
      }
      read->blocks = *blocks;
    }
    return read;
  }
};

struct RefusedArgs {
  std::string documentId;
  std::int64_t instance = 0, serial = 0, seq = 0;
  static Result<RefusedArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    RefusedArgs args{in.string("documentId"), in.integer("instance"), in.integer("serial"),
                     in.integer("seq")};
    return in.finish(std::move(args));
  }
};

struct ConvertArgs {
  std::string documentId, to;
  json value;
  // The snapshot kept, {instance, seq}, in place of `value`.
  std::optional<std::pair<std::int64_t, std::int64_t>> kept;
  static Result<ConvertArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    ConvertArgs args{in.string("documentId"), in.string("to"), json(), std::nullopt};
    const std::optional<std::int64_t> seq = in.optionalInteger("seq");
    if (seq) {
      args.kept = {in.integer("instance"), *seq};
    } else if (args.to == "markdown") {
      const auto tree = j.is_object() ? j.find("tree") : j.end();
      if (tree == j.end() || !tree->is_object()) {
        return Error::invalid("`tree` must be an object");
      }
      args.value = *tree;
    } else if (args.to == "tree") {
      std::optional<std::string> markdown = in.optionalString("markdown");
      if (!markdown) {
        return Error::invalid("`markdown` must be a string");
      }
      args.value = std::move(*markdown);
    }
    if (args.to != "markdown" && args.to != "tree" && in.finish(0).ok()) {
      return Error::invalid("`to` must be markdown or tree");
    }
    return in.finish(std::move(args));
  }
};

// {documentId, choice} with one of the two choices of the dialog.
template <const char* First, const char* Second> struct ChoiceArgs {
  std::string documentId, choice;
  static Result<ChoiceArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    ChoiceArgs args{in.string("documentId"), in.string("choice")};
    Result<ChoiceArgs> read = in.finish(std::move(args));
    if (read.ok() && read->choice != First && read->choice != Second) {
      return Error::invalid("`choice` must be " + std::string(First) + " or " + Second);
    }
    return read;
  }
};
constexpr char kReload[] = "reload";
constexpr char kKeep[] = "keep";
constexpr char kRestore[] = "restore";
constexpr char kDiscard[] = "discard";
using ConflictArgs = ChoiceArgs<kReload, kKeep>;
using RecoverArgs = ChoiceArgs<kRestore, kDiscard>;

struct DocumentArgs {
  std::string documentId;
  static Result<DocumentArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    DocumentArgs args{in.string("documentId")};
    return in.finish(std::move(args));
  }
};

struct VisibleArgs {
  bool visible = true;
  static Result<VisibleArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    VisibleArgs args{in.boolean("visible")};
    return in.finish(std::move(args));
  }
};

// A note on tree positions (the formatted view), or on a selection of the Markdown source (the
// hybrid view: `markdown`, the `selected` text and its `occurrence` in place of the range).
struct AddNoteArgs {
  std::string documentId;
  std::int64_t rangeFrom = 0, rangeTo = 0;
  std::optional<std::string> markdown;
  std::string selected;
  std::int64_t occurrence = 1;
  std::string quote, body;
  static Result<AddNoteArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    AddNoteArgs args;
    args.documentId = in.string("documentId");
    args.markdown = in.optionalString("markdown");
    if (args.markdown) {
      args.selected = in.string("selected");
      args.occurrence = in.optionalInteger("occurrence").value_or(1);
    } else {
      args.rangeFrom = in.integer("rangeFrom");
      args.rangeTo = in.integer("rangeTo");
    }
    args.quote = in.optionalString("quote").value_or("");
    args.body = in.string("body");
    return in.finish(std::move(args));
  }
};

struct PasteRefusedArgs {
  std::string documentId;
  std::int64_t size = 0;
  std::string view;
  static Result<PasteRefusedArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    PasteRefusedArgs args{in.string("documentId"), in.integer("size"),
                          in.optionalString("view").value_or("markup")};
    return in.finish(std::move(args));
  }
};

struct EditNoteArgs {
  std::string documentId, noteId, body;
  static Result<EditNoteArgs> fromJson(const json& j) {
    store::ArgsReader in(j);
    EditNoteArgs args{in.string("documentId"), in.string("noteId"), in.string("body")};
    return in.finish(std::move(args));
  }
};

EditorFeature& editorOf(Generation& g) {
  return g.editor.feature();
}

Task<json> refusedAnswer(Error error) {
  co_return fail(std::move(error));
}

Task<json> snapshotAnswer(Task<std::int64_t> journalled) {
  Result<std::int64_t> seq = co_await std::move(journalled);
  if (!seq.ok()) {
    co_return fail(std::move(seq).error());
  }
  co_return json{{"seq", *seq}};
}

Task<json> noteAnswer(Task<std::string> created) {
  Result<std::string> id = co_await std::move(created);
  if (!id.ok()) {
    co_return fail(std::move(id).error());
  }
  co_return json{{"id", *id}};
}

} // namespace

void addEditorIntents(store::IntentTable<Generation>& intents) {
  intents.add<ChangedArgs>("editor.changed", [](Generation& g, ChangedArgs a) {
    editorOf(g).changed(a.documentId, a.instance, a.seq);
    return Result<json>(json());
  });
  intents.add<SnapshotArgs>("editor.snapshot", [](Generation& g, SnapshotArgs a) {
    // Taken at once, in the order the page sent them: the next snapshot's edit builds on it.
    Result<Content> content =
        editorOf(g).takeSnapshot(a.documentId, a.instance, a.seq, std::move(a.page));
    if (!content.ok()) {
      return refusedAnswer(std::move(content).error());
    }
    return snapshotAnswer(editorOf(g).snapshot(std::move(a.documentId), a.instance, a.seq,
                                               std::move(*content), std::move(a.save)));
  });
  intents.add<RefusedArgs>("editor.loadRefused", [](Generation& g, RefusedArgs a) {
    editorOf(g).loadRefused(a.documentId, a.instance, a.serial, a.seq);
    return Result<json>(json());
  });
  intents.add<ConvertArgs>("editor.convert", [](Generation& g, ConvertArgs a) {
    if (a.kept) {
      return editorOf(g).convertKept(a.documentId, a.to, a.kept->first, a.kept->second);
    }
    return Result<json>(editorOf(g).convert(a.documentId, a.to, a.value));
  });
  intents.add<ConflictArgs>("editor.conflictAnswer", [](Generation& g, ConflictArgs a) {
    return store::answerWhenDone(
        editorOf(g).conflictAnswer(std::move(a.documentId), std::move(a.choice)));
  });
  intents.add<RecoverArgs>("editor.recover", [](Generation& g, RecoverArgs a) {
    return store::answerWhenDone(editorOf(g).recover(std::move(a.documentId), std::move(a.choice)));
  });
  intents.add<DocumentArgs>("editor.dismissPresence", [](Generation& g, DocumentArgs a) {
    editorOf(g).dismissPresence(a.documentId);
    return Result<json>(json());
  });
  intents.add<VisibleArgs>("editor.visible", [](Generation& g, VisibleArgs a) {
    editorOf(g).setVisible(a.visible);
    return Result<json>(json());
  });
  intents.add<AddNoteArgs>("editor.addNote", [](Generation& g, AddNoteArgs a) {
    if (a.markdown) {
      return noteAnswer(editorOf(g).addSourceNote(std::move(a.documentId), std::move(*a.markdown),
                                                  std::move(a.selected), a.occurrence,
                                                  std::move(a.quote), std::move(a.body)));
    }
    return noteAnswer(editorOf(g).addNote(std::move(a.documentId), a.rangeFrom, a.rangeTo,
                                          std::move(a.quote), std::move(a.body)));
  });
  intents.add<PasteRefusedArgs>("editor.pasteRefused", [](Generation& g, PasteRefusedArgs a) {
    editorOf(g).pasteRefused(a.documentId, a.size, a.view);
    return Result<json>(json());
  });
  intents.add<EditNoteArgs>("editor.editNote", [](Generation& g, EditNoteArgs a) {
    return store::answerWhenDone(
        editorOf(g).editNote(std::move(a.documentId), std::move(a.noteId), std::move(a.body)));
  });
}

} // namespace wrendle::client::editor
