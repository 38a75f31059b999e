#include "client/offline/offline_store.hpp"

#include "base/log.hpp"
#include "base/timestamp.hpp"

#include <chrono>
#include <set>
#include <utility>

namespace wrendle::client::offline {

using ports::OfflineBatch;
using ports::OfflineTable;

namespace {

constexpr std::string_view kModule = "offline";

void unavailable(std::string_view what, const Error& e) {
  log::warn(kModule, std::string(what) + ": the device store is not available (" + e.message + ")");
}

OfflineBatch::RecordWrite saveRecord(const PendingSave& save) {
  return {OfflineTable::PendingSaves, save.documentId, dumpJson(toJson(save))};
}

std::optional<PendingSave> parseSave(const std::string& text) {
  Result<json> parsed = parseJson(text);
  if (!parsed.ok()) {
    return std::nullopt;
  }
  Result<PendingSave> save = pendingSaveFromJson(*parsed);
  return save.ok() ? std::optional<PendingSave>(std::move(*save)) : std::nullopt;
}

} // namespace

json toJson(const PendingSave& save) {
  json j = {{"documentId", save.documentId},
            {"contentJson", save.contentJson},
            {"contentText", save.contentText},
            {"queuedAt", save.queuedAt}};
  if (save.expectedUpdatedAt) {
    j["expectedUpdatedAt"] = *save.expectedUpdatedAt;
  }
  if (save.settled) {
    j["settled"] = *save.settled;
  }
  return j;
}

Result<PendingSave> pendingSaveFromJson(const json& j) {
  Result<std::string> id = requireString(j, "documentId");
  if (!id.ok()) {
    return std::move(id).error();
  }
  PendingSave save;
  save.documentId = std::move(*id);
  save.contentJson = j.value("contentJson", json());
  const json text = j.value("contentText", json(""));
  save.contentText = text.is_string() ? text.get<std::string>() : std::string();
  Result<std::optional<std::string>> expected = optionalString(j, "expectedUpdatedAt");
  Result<std::optional<std::string>> queued = optionalString(j, "queuedAt");
  Result<std::optional<std::string>> settled = optionalString(j, "settled");
  save.expectedUpdatedAt = expected.ok() ? *expected : std::nullopt;
  save.queuedAt = queued.ok() ? queued->value_or("") : "";
  save.settled = settled.ok() ? *settled : std::nullopt;
  return save;
}

OfflineStore::OfflineStore(runtime::EventLoop& loop, ports::OfflineDatabase& db,
                           AccountProvider account)
    : loop_(loop), db_(db), account_(std::move(account)) {}

std::string OfflineStore::now() const {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(loop_.wallNow().time_since_epoch());
  return formatTimestamp(ms.count());
}

Task<void> OfflineStore::write(OfflineStore* self, OfflineBatch batch) {
  const std::optional<std::string> account = self->account_();
  if (!account) {
    co_return; // nobody signed in: nothing to keep
  }
  Result<std::optional<std::int64_t>> written =
      co_await self->db_.write(*account, std::move(batch));
  if (!written.ok()) {
    unavailable("a write was dropped", written.error());
  }
}

// ---- projects

Task<void> OfflineStore::mirrorProject(json project) {
  const json id = project.value("id", json());
  if (!id.is_string()) {
    co_return;
  }
  const json record = {{"projectId", id}, {"mirroredAt", now()}, {"project", std::move(project)}};
  OfflineBatch batch;
  batch.records.push_back({OfflineTable::Projects, id.get<std::string>(), dumpJson(record)});
  co_await write(this, std::move(batch));
}

Task<std::optional<json>> OfflineStore::readMirroredProject(std::string projectId) {
  const std::optional<std::string> account = account_();
  if (!account) {
    co_return std::optional<json>();
  }
  Result<std::optional<std::string>> text =
      co_await db_.read(*account, OfflineTable::Projects, projectId);
  if (!text.ok() || !text->has_value()) {
    co_return std::optional<json>();
  }
  Result<json> parsed = parseJson(**text);
  if (!parsed.ok() || !parsed->is_object()) {
    co_return std::optional<json>();
  }
  co_return std::optional<json>(std::move(*parsed));
}

Task<void> OfflineStore::updateMirroredDocument(std::string projectId,
                                                MirroredDocumentUpdate update) {
  Result<std::optional<json>> read = co_await readMirroredProject(projectId);
  if (!read.ok() || !read->has_value()) {
    co_return;
  }
  json record = std::move(**read);
  json* documents = nullptr;
  if (record.contains("project") && record["project"].is_object() &&
      record["project"].contains("documents") && record["project"]["documents"].is_array()) {
    documents = &record["project"]["documents"];
  }
  if (documents == nullptr) {
    co_return;
  }
  bool found = false;
  for (json& node : *documents) {
    if (node.value("id", json()) != update.id) {
      continue;
    }
    // The service's Document carries its tree as JSON text.
    node["contentJson"] =
        update.contentJson.is_string() ? update.contentJson : json(dumpJson(update.contentJson));
    node["contentText"] = update.contentText;
    if (update.title) {
      node["title"] = *update.title;
    }
    if (update.updatedAt) {
      node["updatedAt"] = *update.updatedAt;
    }
    found = true;
  }
  if (!found) {
    co_return;
  }
  OfflineBatch batch;
  batch.records.push_back({OfflineTable::Projects, projectId, dumpJson(record)});
  co_await write(this, std::move(batch));
}

// ---- pending saves

Task<void> OfflineStore::parkSave(ParkedText text) {
  PendingSave save{std::move(text.documentId),
                   std::move(text.contentJson),
                   std::move(text.contentText),
                   std::move(text.expectedUpdatedAt),
                   now(),
                   std::nullopt};
  OfflineBatch batch;
  batch.records.push_back(saveRecord(save));
  co_await write(this, std::move(batch));
}

Task<void> OfflineStore::clearPendingSave(std::string documentId) {
  OfflineBatch batch;
  batch.records.push_back({OfflineTable::PendingSaves, std::move(documentId), std::nullopt});
  co_await write(this, std::move(batch));
}

Task<std::optional<PendingSave>> OfflineStore::readPendingSave(std::string documentId) {
  const std::optional<std::string> account = account_();
  if (!account) {
    co_return std::optional<PendingSave>();
  }
  Result<std::optional<std::string>> text =
      co_await db_.read(*account, OfflineTable::PendingSaves, documentId);
  if (!text.ok()) {
    unavailable("readPendingSave", text.error());
    co_return std::optional<PendingSave>();
  }
  if (!text->has_value()) {
    co_return std::optional<PendingSave>();
  }
  co_return parseSave(**text);
}

Task<std::vector<PendingSave>> OfflineStore::allPendingSaves(OfflineStore* self) {
  const std::optional<std::string> account = self->account_();
  if (!account) {
    co_return fail(Error::io("nobody is signed in"));
  }
  Result<std::vector<ports::KeyedRecord>> rows =
      co_await self->db_.list(*account, OfflineTable::PendingSaves);
  if (!rows.ok()) {
    co_return fail(std::move(rows).error());
  }
  std::vector<PendingSave> out;
  for (const auto& row : *rows) {
    if (std::optional<PendingSave> save = parseSave(row.json)) {
      out.push_back(std::move(*save));
    } else {
      log::error(kModule, "an unreadable pending save was left in place: " + row.key);
    }
  }
  co_return out;
}

Task<std::vector<PendingSave>> OfflineStore::listPendingSaves() {
  Result<std::vector<PendingSave>> all = co_await allPendingSaves(this);
  std::vector<PendingSave> out;
  if (!all.ok()) {
    co_return out;
  }
  for (PendingSave& save : *all) {
    if (!save.settled) {
      out.push_back(std::move(save));
    }
  }
  co_return out;
}

Task<void> OfflineStore::settlePendingSave(std::string documentId, std::string settled) {
  Result<std::optional<PendingSave>> read = co_await readPendingSave(documentId);
  if (!read.ok() || !read->has_value()) {
    co_return;
  }
  PendingSave save = std::move(**read);
  save.settled = std::move(settled);
  OfflineBatch batch;
  batch.records.push_back(saveRecord(save));
  co_await write(this, std::move(batch));
}

Task<void> OfflineStore::movePendingSave(std::string fromId, std::string toId) {
  std::vector<KeyedOp> none;
  co_await settleCreate(0, std::move(none), std::move(fromId), std::move(toId));
}

// ---- tree ops

Task<std::int64_t> OfflineStore::recordTreeOp(TreeOp op) {
  const std::optional<std::string> account = account_();
  if (!account) {
    co_return fail(Error::io(std::string(kCouldNotKeep)));
  }
  OfflineBatch batch;
  batch.appendOp = dumpJson(toJson(op));
  Result<std::optional<std::int64_t>> key = co_await db_.write(*account, std::move(batch));
  if (!key.ok() || !key->has_value()) {
    log::error(kModule, "a tree change could not be kept: " +
                            (key.ok() ? std::string("no key") : key.error().message));
    co_return fail(Error::io(std::string(kCouldNotKeep)));
  }
  co_return **key;
}

Task<std::vector<KeyedOp>> OfflineStore::listTreeOps() {
  std::vector<KeyedOp> out;
  const std::optional<std::string> account = account_();
  if (!account) {
    co_return out;
  }
  Result<std::vector<ports::QueuedTreeOp>> rows = co_await db_.listTreeOps(*account);
  if (!rows.ok()) {
    unavailable("listTreeOps", rows.error());
    co_return out;
  }
  for (const auto& row : *rows) {
    Result<json> parsed = parseJson(row.json);
    Result<TreeOp> op = parsed.ok() ? treeOpFromJson(*parsed) : Result<TreeOp>(parsed.error());
    if (!op.ok()) {
      log::error(kModule, "an unreadable tree change was left in place (key " +
                              std::to_string(row.key) + "): " + op.error().message);
      continue;
    }
    out.push_back({row.key, std::move(*op)});
  }
  co_return out;
}

Task<void> OfflineStore::storeOps(std::vector<KeyedOp> ops) {
  OfflineBatch batch;
  for (const KeyedOp& op : ops) {
    batch.replaceOps.push_back({op.key, dumpJson(toJson(op.op))});
  }
  co_await write(this, std::move(batch));
}

Task<void> OfflineStore::deleteOp(std::int64_t key) {
  OfflineBatch batch;
  batch.deleteOps.push_back(key);
  co_await write(this, std::move(batch));
}

Task<void> OfflineStore::settleCreate(std::int64_t key, std::vector<KeyedOp> rewritten,
                                      std::string localId, std::string realId) {
  OfflineBatch batch;
  Result<std::optional<PendingSave>> read = co_await readPendingSave(localId);
  if (read.ok() && read->has_value()) {
    const PendingSave& old = **read;
    PendingSave moved{realId,       old.contentJson, old.contentText,
                      std::nullopt, old.queuedAt,    old.settled};
    batch.records.push_back(saveRecord(moved));
    batch.records.push_back({OfflineTable::PendingSaves, localId, std::nullopt});
  }
  for (const KeyedOp& op : rewritten) {
    batch.replaceOps.push_back({op.key, dumpJson(toJson(op.op))});
  }
  if (key != 0) {
    batch.deleteOps.push_back(key);
  }
  co_await write(this, std::move(batch));
}

Task<std::optional<std::size_t>> OfflineStore::pendingCount() {
  const std::optional<std::string> account = account_();
  if (!account) {
    co_return std::optional<std::size_t>();
  }
  Result<std::vector<ports::QueuedTreeOp>> rows = co_await db_.listTreeOps(*account);
  Result<std::vector<PendingSave>> saves = co_await allPendingSaves(this);
  if (!rows.ok() || !saves.ok()) {
    co_return std::optional<std::size_t>();
  }
  std::size_t count = 0;
  for (const auto& row : *rows) {
    Result<json> parsed = parseJson(row.json);
    Result<TreeOp> op = parsed.ok() ? treeOpFromJson(*parsed) : Result<TreeOp>(parsed.error());
    count += op.ok() && !op->givenUp() ? 1 : 0;
  }
  for (const PendingSave& save : *saves) {
    count += save.settled ? 0 : 1;
  }
  co_return std::optional<std::size_t>(count);
}

Task<Overlay> OfflineStore::readOverlay() {
  Overlay overlay;
  Result<std::vector<KeyedOp>> ops = co_await listTreeOps();
  if (!ops.ok() || ops->empty()) {
    co_return overlay;
  }
  Result<std::vector<PendingSave>> saves = co_await listPendingSaves();
  std::map<std::string, SavedText, std::less<>> texts;
  for (const PendingSave& save : saves.ok() ? *saves : std::vector<PendingSave>()) {
    texts[save.documentId] = SavedText{save.contentJson, save.contentText};
  }
  for (KeyedOp& keyed : *ops) {
    if (const CreateNode* create = keyed.op.create()) {
      const auto text = texts.find(create->localId);
      overlay.nodes[create->localId] =
          syntheticDocument(*create, text == texts.end() ? nullptr : &text->second);
    }
    overlay.ops.push_back(std::move(keyed.op));
  }
  co_return overlay;
}

// ---- journal

Task<void> OfflineStore::journal(std::string event, json detail) {
  OfflineBatch batch;
  batch.journal.push_back(
      dumpJson(json{{"at", now()}, {"event", std::move(event)}, {"detail", std::move(detail)}}));
  co_await write(this, std::move(batch));
}

Task<json> OfflineStore::readJournal() {
  json out = json::array();
  const std::optional<std::string> account = account_();
  if (!account) {
    co_return out;
  }
  Result<std::vector<std::string>> entries = co_await db_.readJournal(*account);
  if (!entries.ok()) {
    co_return out;
  }
  for (const std::string& text : *entries) {
    Result<json> entry = parseJson(text);
    if (entry.ok() && entry->is_object()) {
      out.push_back(std::move(*entry));
    }
  }
  co_return out;
}

} // namespace wrendle::client::offline
