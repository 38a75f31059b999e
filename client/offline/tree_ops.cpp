#include "client/offline/tree_ops.hpp"

#include "base/log.hpp"
#include "client/offline/offline_error.hpp"
#include "client/service/operations.hpp"

#include <algorithm>
#include <utility>

namespace wrendle::client::offline {

namespace {

bool namesTemporary(const std::optional<std::string>& id) {
  return id && isTemporaryId(*id);
}

bool namesTemporary(const Ids& ids) {
  return std::any_of(ids.begin(), ids.end(),
                     [](const std::string& id) { return isTemporaryId(id); });
}

} // namespace

Task<bool> OfflineTreeOps::queued(bool namesTemporaryId) {
  if (namesTemporaryId) {
    co_return true;
  }
  Result<std::vector<KeyedOp>> ops = co_await store_.listTreeOps();
  const bool waiting = ops.ok() && std::any_of(ops->begin(), ops->end(),
                                               [](const KeyedOp& k) { return !k.op.givenUp(); });
  co_return waiting;
}

OfflineTreeOps::OfflineTreeOps(service::ServiceClient& api, OfflineStore& store,
                               const ports::NetworkMonitor& network)
    : api_(api), store_(store), network_(network) {}

Task<void> OfflineTreeOps::keepOrFail(Error error, TreeOp op) {
  if (!isOfflineError(error, network_)) {
    co_await runtime::failWith(std::move(error));
  }
  Result<std::int64_t> kept = co_await store_.recordTreeOp(std::move(op));
  if (!kept.ok()) {
    co_await runtime::failWith(std::move(kept).error());
  }
}

Task<std::string> OfflineTreeOps::create(CreateNode node, std::optional<NewContent> content) {
  node.localId = newTemporaryId();
  node.at = store_.now();
  Result<std::string> created = Error::offline("waits behind the queued changes");
  Result<bool> behind = co_await queued(namesTemporary(node.parentId));
  if (!behind.value_or(true)) {
    if (node.folder) {
      created = co_await service::api::createFolder(api_, node.projectId, node.parentId,
                                                    node.title.value_or(""), node.localId);
    } else {
      created = co_await service::api::createDocument(api_, node.projectId, node.parentId,
                                                      node.title, node.localId);
    }
  }
  if (created.ok()) {
    if (content) {
      Result<service::api::SaveResult> saved = co_await service::api::saveDocumentContent(
          api_, *created, content->contentJson, content->contentText, std::nullopt);
      if (!saved.ok()) {
        ParkedText parked{*created, std::move(content->contentJson),
                          std::move(content->contentText), std::nullopt};
        co_await store_.parkSave(std::move(parked));
      } else if (!saved->ok) {
        log::warn("offline", "the service refused the first text of a new document: " +
                                 saved->reason.value_or(""));
      }
    }
    co_return created;
  }
  const std::string localId = node.localId;
  TreeOp op{std::move(node)};
  Result<void> kept = co_await keepOrFail(std::move(created).error(), std::move(op));
  if (!kept.ok()) {
    co_return fail(std::move(kept).error());
  }
  if (content) {
    ParkedText parked{localId, std::move(content->contentJson), std::move(content->contentText),
                      std::nullopt};
    co_await store_.parkSave(std::move(parked));
  }
  co_return localId;
}

Task<std::string> OfflineTreeOps::createDocument(std::string projectId,
                                                 std::optional<std::string> parentId,
                                                 std::optional<std::string> title,
                                                 std::optional<NewContent> content) {
  CreateNode node{false, "", std::move(projectId), std::move(parentId), std::move(title), ""};
  return create(std::move(node), std::move(content));
}

Task<std::string> OfflineTreeOps::createFolder(std::string projectId,
                                               std::optional<std::string> parentId,
                                               std::string title) {
  CreateNode node{true, "", std::move(projectId), std::move(parentId), std::move(title), ""};
  return create(std::move(node), std::nullopt);
}

Task<void> OfflineTreeOps::rename(std::string documentId, std::string title) {
  Result<void> renamed = Error::offline("waits behind the queued changes");
  Result<bool> behind = co_await queued(isTemporaryId(documentId));
  if (!behind.value_or(true)) {
    renamed = co_await service::api::renameDocument(api_, documentId, title);
  }
  if (renamed.ok()) {
    co_return;
  }
  TreeOp op{Rename{std::move(documentId), std::move(title)}};
  Result<void> kept = co_await keepOrFail(std::move(renamed).error(), std::move(op));
  if (!kept.ok()) {
    co_await runtime::failWith(std::move(kept).error());
  }
}

Task<Ids> OfflineTreeOps::trash(std::string documentId) {
  Result<Ids> trashed = Error::offline("waits behind the queued changes");
  Result<bool> behind = co_await queued(isTemporaryId(documentId));
  if (!behind.value_or(true)) {
    trashed = co_await service::api::trashDocument(api_, documentId);
  }
  if (trashed.ok()) {
    co_return trashed;
  }
  TreeOp op{Trash{documentId}};
  Result<void> kept = co_await keepOrFail(std::move(trashed).error(), std::move(op));
  if (!kept.ok()) {
    co_return fail(std::move(kept).error());
  }
  Ids answer(1, documentId);
  co_return answer;
}

Task<std::optional<std::string>> OfflineTreeOps::move(Ids documentIds,
                                                      std::optional<std::string> parentId) {
  Result<std::optional<std::string>> moved = Error::offline("waits behind the queued changes");
  Result<bool> behind = co_await queued(namesTemporary(documentIds) || namesTemporary(parentId));
  if (!behind.value_or(true)) {
    moved = co_await service::api::moveDocuments(api_, documentIds, parentId);
  }
  if (moved.ok()) {
    co_return moved;
  }
  const std::optional<std::string> first =
      documentIds.empty() ? std::nullopt : std::optional<std::string>(documentIds.front());
  TreeOp op{MoveToParent{std::move(documentIds), std::move(parentId)}};
  Result<void> kept = co_await keepOrFail(std::move(moved).error(), std::move(op));
  if (!kept.ok()) {
    co_return fail(std::move(kept).error());
  }
  co_return first;
}

Task<std::string> OfflineTreeOps::reorder(Ids documentIds,
                                          std::optional<std::string> targetDocumentId) {
  Result<std::string> reordered = Error::offline("waits behind the queued changes");
  Result<bool> behind =
      co_await queued(namesTemporary(documentIds) || namesTemporary(targetDocumentId));
  if (!behind.value_or(true)) {
    reordered = co_await service::api::reorderDocuments(api_, documentIds, targetDocumentId);
  }
  if (reordered.ok() || !targetDocumentId) {
    co_return reordered; // without a target there is nothing to replay: the failure stands
  }
  const std::string first = documentIds.empty() ? std::string() : documentIds.front();
  TreeOp op{Reorder{std::move(documentIds), std::move(*targetDocumentId)}};
  Result<void> kept = co_await keepOrFail(std::move(reordered).error(), std::move(op));
  if (!kept.ok()) {
    co_return fail(std::move(kept).error());
  }
  co_return first;
}

} // namespace wrendle::client::offline
