// OfflineStore: what the core keeps on the device for the signed-in account while the service
// cannot be reached, over the device database port (client/ports/offline_database.hpp).
//
// Records (JSON, one per key):
//
// | table          | key        | record                                                     |
// |----------------|------------|------------------------------------------------------------|
// | `projects`     | projectId  | MirroredProject {projectId, mirroredAt, project}           |
// | `pendingSaves` | documentId | PendingSave {documentId, contentJson (object), contentText,|
// |                |            | expectedUpdatedAt?, queuedAt, settled? (orphaned/conflict)}|
// | tree ops       | auto key   | TreeOp (tree_op.hpp), in the order the author made them    |
// | journal        | -          | {at, event, detail}: parked, conflict, refused, flush,     |
// |                |            | error; the newest 30                                       |
//
// Every record belongs to the account the provider names at the time of the call. With no
// account, or when the database fails, the store is unavailable for that call: reads answer
// nothing (empty, nullopt for pendingCount), writes are dropped (logged), except recording a
// tree op, which fails with kCouldNotKeep so the navigator reports the change as failed.
//
// Loop thread only; the database, the loop and the provider outlive the store.
#pragma once

#include "base/json.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/task.hpp"
#include "client/offline/overlay.hpp"
#include "client/offline/tree_op.hpp"
#include "client/ports/offline_database.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::client::offline {

using runtime::Task;

inline constexpr std::string_view kCouldNotKeep = "Could not keep this change on the device";
inline constexpr std::string_view kSettledOrphaned = "orphaned";
inline constexpr std::string_view kSettledConflict = "conflict";

// The signed-in account's id, or nullopt when nobody is signed in.
using AccountProvider = std::function<std::optional<std::string>()>;

struct PendingSave {
  std::string documentId;
  json contentJson;
  std::string contentText;
  std::optional<std::string> expectedUpdatedAt;
  std::string queuedAt;
  std::optional<std::string> settled;
  bool operator==(const PendingSave&) const = default;
};
json toJson(const PendingSave& save);
Result<PendingSave> pendingSaveFromJson(const json& j);

// What parkSave keeps: the newest text of one document.
struct ParkedText {
  std::string documentId;
  json contentJson;
  std::string contentText;
  std::optional<std::string> expectedUpdatedAt;
};

// A save the editor reported, for the device copy of its project.
struct MirroredDocumentUpdate {
  std::string id;
  json contentJson;
  std::string contentText;
  std::optional<std::string> title;
  std::optional<std::string> updatedAt;
};

class OfflineStore {
public:
  OfflineStore(runtime::EventLoop& loop, ports::OfflineDatabase& db, AccountProvider account);

  // ---- the device copy of each project
  Task<void> mirrorProject(json project);
  Task<void> updateMirroredDocument(std::string projectId, MirroredDocumentUpdate update);
  Task<std::optional<json>> readMirroredProject(std::string projectId);

  // ---- pending saves
  Task<void> parkSave(ParkedText text);
  Task<void> clearPendingSave(std::string documentId);
  Task<std::optional<PendingSave>> readPendingSave(std::string documentId);
  // Only those not settled.
  Task<std::vector<PendingSave>> listPendingSaves();
  Task<void> settlePendingSave(std::string documentId, std::string settled);
  // Copies contentJson, contentText and queuedAt under toId (without expectedUpdatedAt) and
  // deletes fromId's record.
  Task<void> movePendingSave(std::string fromId, std::string toId);

  // ---- tree ops
  // Appends the op; fails with kCouldNotKeep when it could not be written.
  Task<std::int64_t> recordTreeOp(TreeOp op);
  // Every op in key order (an unreadable record is logged and left where it is).
  Task<std::vector<KeyedOp>> listTreeOps();
  // Stores each op back under its key.
  Task<void> storeOps(std::vector<KeyedOp> ops);
  Task<void> deleteOp(std::int64_t key);
  // A sent create in one transaction: its op deleted, the later ops it rewrote stored, and the
  // pending save of the temporary id moved to the real one.
  Task<void> settleCreate(std::int64_t key, std::vector<KeyedOp> rewritten, std::string localId,
                          std::string realId);

  // Ops below the retry limit plus unsettled pending saves; nullopt when unavailable.
  Task<std::optional<std::size_t>> pendingCount();
  Task<Overlay> readOverlay();

  // ---- the journal
  Task<void> journal(std::string event, json detail);
  // Oldest first; unreadable entries are left out.
  Task<json> readJournal();

  // The ISO time of the loop's wall clock.
  std::string now() const;

private:
  static Task<void> write(OfflineStore* self, ports::OfflineBatch batch);
  static Task<std::vector<PendingSave>> allPendingSaves(OfflineStore* self);

  runtime::EventLoop& loop_;
  ports::OfflineDatabase& db_;
  AccountProvider account_;
};

} // namespace wrendle::client::offline
