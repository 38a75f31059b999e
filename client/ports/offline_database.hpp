// OfflineDatabase: the device store `wrendle-offline`, where the core keeps what the service has
// not yet received: the text of saves that could not be delivered (`pendingSaves`, keyed by
// document id), changes to a project's tree (`treeOps`, an auto-increment key whose order is the
// order the author made them), the copy of each project as last loaded (`projects`, keyed by
// project id) and a short diagnostic journal (newest 30 entries). Every record is JSON text and
// belongs to one account: another account signed in on the same machine never sees, replays or
// loses the first one's records.
//
//   Result<std::vector<QueuedTreeOp>> ops = co_await db.listTreeOps(account);
//   OfflineBatch batch;
//   batch.appendOp = opJson;                                // one transaction, all or nothing
//   Result<std::optional<std::int64_t>> key = co_await db.write(account, std::move(batch));
//
// A write that answers ok is durable (committed to disk) before the answer. Operations take
// effect in call order. When the database cannot be used (it could not be opened or created,
// or a transaction failed) the operation fails with ErrorKind::Io naming the cause; the core
// then treats the store as unavailable for that call. Call on the core's loop thread; tasks
// resume there.
#pragma once

#include "base/runtime/task.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::ports {

// EditorSnapshots: the editor's newest snapshot of each document, keyed by document id,
// journalled before the page hears that it was kept.
enum class OfflineTable { Projects, PendingSaves, EditorSnapshots };

struct KeyedRecord {
  std::string key;
  std::string json;
  bool operator==(const KeyedRecord&) const = default;
};

struct QueuedTreeOp {
  std::int64_t key = 0;
  std::string json;
  bool operator==(const QueuedTreeOp&) const = default;
};

// One transaction's writes, applied in this order: records, op replacements, op deletions, the
// appended op, the journal entries.
struct OfflineBatch {
  struct RecordWrite {
    OfflineTable table = OfflineTable::PendingSaves;
    std::string key;
    std::optional<std::string> json; // nullopt deletes the record
  };
  std::vector<RecordWrite> records;
  std::vector<QueuedTreeOp> replaceOps; // each replaces the op under its key (if still there)
  std::vector<std::int64_t> deleteOps;
  std::optional<std::string> appendOp; // a new tree op under the next key
  std::vector<std::string> journal;    // appended in order; only the newest 30 are kept
};

class OfflineDatabase {
public:
  virtual ~OfflineDatabase() = default;

  runtime::Task<std::optional<std::string>> read(std::string account, OfflineTable table,
                                                 std::string key) {
    return readImpl(std::move(account), table, std::move(key));
  }
  // Every record of the table, by key.
  runtime::Task<std::vector<KeyedRecord>> list(std::string account, OfflineTable table) {
    return listImpl(std::move(account), table);
  }
  // Every queued tree op, in key order.
  runtime::Task<std::vector<QueuedTreeOp>> listTreeOps(std::string account) {
    return listTreeOpsImpl(std::move(account));
  }
  // The journal, oldest entry first.
  runtime::Task<std::vector<std::string>> readJournal(std::string account) {
    return readJournalImpl(std::move(account));
  }
  // Applies the batch in one transaction; answers the appended op's key when it holds one.
  runtime::Task<std::optional<std::int64_t>> write(std::string account, OfflineBatch batch) {
    return writeImpl(std::move(account), std::move(batch));
  }

private:
  virtual runtime::Task<std::optional<std::string>>
  readImpl(std::string account, OfflineTable table, std::string key) = 0;
  virtual runtime::Task<std::vector<KeyedRecord>> listImpl(std::string account,
                                                           OfflineTable table) = 0;
  virtual runtime::Task<std::vector<QueuedTreeOp>> listTreeOpsImpl(std::string account) = 0;
  virtual runtime::Task<std::vector<std::string>> readJournalImpl(std::string account) = 0;
  virtual runtime::Task<std::optional<std::int64_t>> writeImpl(std::string account,
                                                               OfflineBatch batch) = 0;
};

// How many journal entries the store keeps.
inline constexpr std::size_t kJournalEntries = 30;

} // namespace wrendle::client::ports
