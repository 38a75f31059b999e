// The offline-aware tree operations the navigator calls in place of the plain service ones.
// Each first asks the service; when that fails for want of a network (offline_error.hpp) it
// keeps the change on the device as a TreeOp and answers as the service would have; any other
// failure is passed on.
//
// | operation      | service call       | op kept                         | offline answer         |
// |----------------|--------------------|---------------------------------|------------------------|
// | createDocument | createDocument     | createDocument, new local: id   | the local: id          |
// | createFolder   | createFolder       | createFolder, likewise          | the local: id          |
// | rename         | renameDocument     | rename                          | nothing                |
// | trash          | trashDocument      | trash                           | [the document's id]    |
// | move           | moveDocuments      | moveToParent                    | the first document id  |
// | reorder        | reorderDocuments   | reorder, only with a target     | the first document id  |
//
// A create carries the Idempotency-Key header with the id it would have offline (its op's
// localId): when the answer is lost and the op replays, the service answers the first create
// instead of making a second node.
//
// While changes wait in the queue (any op below the retry limit), a new change joins the queue
// behind them instead of overtaking them: a change kept after a lost answer (the service may
// have applied it) must not be replayed over a newer one, and a change that names a temporary id
// cannot be known to the service before its create. Replay sends them all in order.
//
// The content given to createDocument (an imported file, a kept conflict copy) follows the
// document: sent at once after a create the service answered (as a save that has seen no
// `updatedAt`), parked under the local: id when the create is kept on the device, and parked
// under the real id when sending it fails.
//
// A change that cannot be kept on the device fails with kCouldNotKeep.
#pragma once

#include "base/json.hpp"
#include "base/runtime/task.hpp"
#include "client/offline/offline_store.hpp"
#include "client/ports/network_monitor.hpp"
#include "client/service/service_client.hpp"

#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::offline {

using Ids = std::vector<std::string>;

struct NewContent {
  json contentJson;
  std::string contentText;
};

class OfflineTreeOps {
public:
  // Everything given outlives this object.
  OfflineTreeOps(service::ServiceClient& api, OfflineStore& store,
                 const ports::NetworkMonitor& network);

  Task<std::string> createDocument(std::string projectId, std::optional<std::string> parentId,
                                   std::optional<std::string> title,
                                   std::optional<NewContent> content = std::nullopt);
  Task<std::string> createFolder(std::string projectId, std::optional<std::string> parentId,
                                 std::string title);
  Task<void> rename(std::string documentId, std::string title);
  Task<Ids> trash(std::string documentId);
  Task<std::optional<std::string>> move(Ids documentIds, std::optional<std::string> parentId);
  Task<std::string> reorder(Ids documentIds, std::optional<std::string> targetDocumentId);

private:
  Task<std::string> create(CreateNode node, std::optional<NewContent> content);
  // Whether the change must wait behind the queue (always when it names a temporary id).
  Task<bool> queued(bool namesTemporaryId);
  // Keeps the op when `error` is an offline error; answers the error to pass on otherwise.
  Task<void> keepOrFail(Error error, TreeOp op);

  service::ServiceClient& api_;
  OfflineStore& store_;
  const ports::NetworkMonitor& network_;
};

} // namespace wrendle::client::offline
