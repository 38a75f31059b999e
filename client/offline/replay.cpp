#include "client/offline/replay.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "client/offline/offline_error.hpp"
#include "client/service/api_error.hpp"
#include "client/service/operations.hpp"

#include <set>
#include <utility>

namespace wrendle::client::offline {

namespace api = service::api;

namespace {

constexpr std::string_view kModule = "offline";

// The service operation of a change other than a create (the answer is of no use here).
struct SendChange {
  service::ServiceClient& c;
  Task<void> operator()(const CreateNode&) const {
    return nothing(); // creates go through Replay::send
  }
  Task<void> operator()(const Rename& r) const {
    return api::renameDocument(c, r.documentId, r.title);
  }
  // A trash answered 404 has the effect the author asked for: the node is no longer live (most
  // often this very change, replayed after its answer was lost).
  Task<void> operator()(const Trash& t) const {
    return goneIsDone(api::trashDocument(c, t.documentId));
  }
  Task<void> operator()(const MoveToParent& m) const {
    return ignore(api::moveDocuments(c, m.documentIds, m.parentId));
  }
  Task<void> operator()(const Reorder& r) const {
    return ignore(api::reorderDocuments(c, r.documentIds, r.targetDocumentId));
  }

  static Task<void> nothing() { co_return; }
  static Task<void> goneIsDone(Task<api::Ids> task) {
    Result<api::Ids> r = co_await std::move(task);
    if (!r.ok() && !(service::isApiError(r.error()) && r.error().status == 404)) {
      co_await runtime::failWith(std::move(r).error());
    }
  }
  template <typename T> static Task<void> ignore(Task<T> task) {
    Result<T> r = co_await std::move(task);
    if (!r.ok()) {
      co_await runtime::failWith(std::move(r).error());
    }
  }
};

} // namespace

Replay::Replay(service::ServiceClient& api, OfflineStore& store,
               const ports::NetworkMonitor& network, EditorHooks hooks)
    : api_(api), store_(store), network_(network), hooks_(std::move(hooks)) {}

std::optional<std::string> Replay::openDocument() const {
  std::optional<std::string> open = hooks_.openDocumentId ? hooks_.openDocumentId() : std::nullopt;
  // The editor may still hold the temporary id of a document this run has just created.
  if (open) {
    if (const auto real = remapped_.find(*open); real != remapped_.end()) {
      return real->second;
    }
  }
  return open;
}

Task<std::optional<std::string>> Replay::send(TreeOp op) {
  if (const CreateNode* c = op.create()) {
    Result<std::string> id = Error::internal("not sent");
    if (c->folder) {
      id = co_await api::createFolder(api_, c->projectId, c->parentId, c->title.value_or(""),
                                      c->localId);
    } else {
      id = co_await api::createDocument(api_, c->projectId, c->parentId, c->title, c->localId);
    }
    if (!id.ok()) {
      co_return fail(std::move(id).error());
    }
    co_return std::optional<std::string>(std::move(*id));
  }
  const SendChange sender{api_};
  Task<void> sending = std::visit(sender, op.change);
  Result<void> sent = co_await std::move(sending);
  if (!sent.ok()) {
    co_return fail(std::move(sent).error());
  }
  co_return std::optional<std::string>();
}

Task<void> Replay::sendTextOfCreated(std::string realId) {
  const std::optional<std::string> open = openDocument();
  if (open == realId) {
    co_return; // the editor sends its own
  }
  Result<std::optional<PendingSave>> read = co_await store_.readPendingSave(realId);
  if (!read.ok() || !read->has_value() || (*read)->settled) {
    co_return;
  }
  const PendingSave& save = **read;
  Result<api::SaveResult> saved = co_await api::saveDocumentContent(api_, realId, save.contentJson,
                                                                    save.contentText, std::nullopt);
  if (saved.ok() && saved->ok) {
    co_await store_.clearPendingSave(realId);
    co_return;
  }
  log::warn(kModule, "Could not send the text of a chapter made offline: " +
                         (saved.ok() ? saved->reason.value_or("refused") : saved.error().message));
}

Task<TreeReplay> Replay::replayTreeOps() {
  TreeReplay out;
  Result<std::vector<KeyedOp>> listed = co_await store_.listTreeOps();
  std::vector<KeyedOp> ops = listed.ok() ? std::move(*listed) : std::vector<KeyedOp>();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    KeyedOp& keyed = ops[i];
    if (keyed.op.givenUp()) {
      continue;
    }
    Result<std::optional<std::string>> sent = co_await send(keyed.op);
    if (sent.ok()) {
      ++out.sent;
      if (const CreateNode* create = keyed.op.create(); create && sent->has_value()) {
        const std::string localId = create->localId;
        const std::string realId = **sent;
        out.idMap[localId] = realId;
        remapped_[localId] = realId;
        std::vector<KeyedOp> rewritten;
        for (const std::size_t later : rewriteLaterOps(ops, i + 1, localId, realId)) {
          rewritten.push_back(ops[later]);
        }
        co_await store_.settleCreate(keyed.key, std::move(rewritten), localId, realId);
        co_await sendTextOfCreated(realId);
      } else {
        co_await store_.deleteOp(keyed.key);
      }
      continue;
    }
    const Error error = std::move(sent).error();
    if (isOfflineError(error, network_)) {
      out.interrupted = true;
      json detail = {{"sent", out.sent},
                     {"refused", out.refused},
                     {"interrupted", true},
                     {"stoppedAt", keyed.op.kind()}};
      co_await store_.journal("flush", std::move(detail));
      co_return out;
    }
    ++keyed.op.attempts;
    ++out.refused;
    log::warn(kModule, "Offline tree change refused: " + std::string(keyed.op.kind()) + ": " +
                           error.message);
    json detail = {{"kind", keyed.op.kind()},
                   {"op", toJson(keyed.op)},
                   {"attempts", keyed.op.attempts},
                   {"reason", error.message}};
    co_await store_.journal("refused", std::move(detail));
    std::vector<KeyedOp> back(1, keyed);
    co_await store_.storeOps(std::move(back));
    if (!keyed.op.givenUp()) {
      out.interrupted = true; // later ops may depend on this one
      break;
    }
    ++out.givenUp;
  }
  json detail = {{"sent", out.sent},
                 {"refused", out.refused},
                 {"givenUp", out.givenUp},
                 {"interrupted", out.interrupted},
                 {"remapped", out.idMap.size()}};
  co_await store_.journal("flush", std::move(detail));
  co_return out;
}

Task<SaveReplay> Replay::replayPendingSaves() {
  SaveReplay delivered;
  Result<std::vector<PendingSave>> listed = co_await store_.listPendingSaves();
  if (!listed.ok() || listed->empty()) {
    co_return delivered;
  }
  // Creates still to be sent: their texts go after them.
  Result<std::vector<KeyedOp>> ops = co_await store_.listTreeOps();
  std::set<std::string, std::less<>> waiting;
  for (const KeyedOp& keyed : ops.ok() ? *ops : std::vector<KeyedOp>()) {
    if (const CreateNode* create = keyed.op.create(); create && !keyed.op.givenUp()) {
      waiting.insert(create->localId);
    }
  }
  const std::optional<std::string> open = openDocument();
  for (const PendingSave& save : *listed) {
    if (save.documentId == open) {
      continue;
    }
    if (isTemporaryId(save.documentId)) {
      if (waiting.contains(save.documentId)) {
        continue;
      }
      co_await store_.settlePendingSave(save.documentId, std::string(kSettledOrphaned));
      json detail = {{"documentId", save.documentId}, {"orphaned", "no chapter is waiting for it"}};
      co_await store_.journal("parked", std::move(detail));
      continue;
    }
    Result<api::SaveResult> saved = co_await api::saveDocumentContent(
        api_, save.documentId, save.contentJson, save.contentText, save.expectedUpdatedAt);
    if (saved.ok() && saved->ok) {
      co_await store_.clearPendingSave(save.documentId);
      ++delivered.sent;
      json detail = {{"documentId", save.documentId},
                     {"sent", text::utf16Length(save.contentText)}};
      co_await store_.journal("parked", std::move(detail));
    } else if (saved.ok()) {
      co_await store_.settlePendingSave(save.documentId, std::string(kSettledConflict));
      json detail = {{"documentId", save.documentId}, {"reason", saved->reason.value_or("")}};
      co_await store_.journal("conflict", std::move(detail));
    } else if (isOfflineError(saved.error(), network_) || saved.error().status >= 500) {
      delivered.interrupted = true; // unreachable or failing for now: the text waits
      co_return delivered;
    } else {
      co_await store_.settlePendingSave(save.documentId, std::string(kSettledOrphaned));
      json detail = {{"documentId", save.documentId}, {"orphaned", saved.error().message}};
      co_await store_.journal("parked", std::move(detail));
    }
  }
  co_return delivered;
}

// ---- the loop

ReplayLoop::ReplayLoop(runtime::EventLoop& loop, Replay& replay, OfflineStore& store,
                       ports::NetworkMonitor& network, ReplayCallbacks callbacks)
    : loop_(loop), replay_(replay), store_(store), network_(network),
      callbacks_(std::move(callbacks)) {}

ReplayLoop::~ReplayLoop() {
  if (subscription_ != 0) {
    network_.unsubscribe(subscription_);
  }
  if (timer_ != 0) {
    loop_.cancelTimer(timer_);
  }
}

void ReplayLoop::start() {
  if (subscription_ == 0) {
    subscription_ = network_.subscribe([this](bool online) {
      if (online) {
        trigger();
      }
    });
  }
  trigger();
}

void ReplayLoop::trigger() {
  if (running_ || !network_.online()) {
    return;
  }
  scope_.spawn(run(this));
}

void ReplayLoop::retryIn(runtime::Millis delay) {
  if (timer_ != 0) {
    loop_.cancelTimer(timer_);
  }
  retryAt_ = loop_.now() + delay;
  timer_ = loop_.addTimer(delay, [this] {
    timer_ = 0;
    retryAt_.reset();
    trigger();
  });
}

Task<void> ReplayLoop::run(ReplayLoop* self) {
  self->running_ = true;
  Result<void> done = co_await flush(self);
  self->running_ = false;
  if (!done.ok()) {
    log::error(kModule, "Could not send offline changes: " + done.error().message);
    json detail = {{"reason", done.error().message}};
    co_await self->store_.journal("error", std::move(detail));
    self->retryIn(kRetryDelay);
  }
}

Task<void> ReplayLoop::flush(ReplayLoop* self) {
  Result<std::optional<std::size_t>> count = co_await self->store_.pendingCount();
  if (!count.ok() || !count->has_value()) {
    self->retryIn(kRetryDelay);
    co_return;
  }
  if (**count == 0) {
    co_return;
  }
  const EditorHooks& hooks = self->replay_.hooks();
  if (hooks.autosaveScheduled && hooks.autosaveScheduled()) {
    const runtime::MonoTime now = self->loop_.now();
    if (!self->deferredSince_) {
      self->deferredSince_ = now;
    }
    if (now - *self->deferredSince_ < kDeferralCap) {
      self->retryIn(kDeferralStep);
      co_return;
    }
  }
  self->deferredSince_.reset();

  Result<TreeReplay> tree = co_await self->replay_.replayTreeOps();
  TreeReplay ops = co_await runtime::orReturn(std::move(tree));
  Result<SaveReplay> saves = co_await self->replay_.replayPendingSaves();
  const SaveReplay saved = co_await runtime::orReturn(std::move(saves));
  const int texts = saved.sent;
  log::info(kModule, "Offline changes flushed: sent " + std::to_string(ops.sent) + ", refused " +
                         std::to_string(ops.refused) + ", given up " + std::to_string(ops.givenUp) +
                         ", texts " + std::to_string(texts) +
                         (ops.interrupted ? ", interrupted" : ""));
  if (ops.givenUp > 0 && self->callbacks_.givenUp) {
    self->callbacks_.givenUp();
  }
  if (ops.interrupted || ops.refused > 0 || saved.interrupted) {
    self->retryIn(kRetryDelay);
  }
  if ((ops.sent > 0 || texts > 0) && self->callbacks_.sent) {
    self->callbacks_.sent(ops.idMap);
  }
}

} // namespace wrendle::client::offline
