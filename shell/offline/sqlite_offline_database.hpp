// SqliteOfflineDatabase: the device store `wrendle-offline` (client/ports/offline_database.hpp)
// as one SQLite file, `wrendle-offline.sqlite3` in the data directory.
//
//   SqliteOfflineDatabase db(loop, pool, dataDir);   // opened on first use, not here
//   Result<std::vector<QueuedTreeOp>> ops = co_await db.listTreeOps(account);
//
// Tables (every row carries the account it belongs to; no statement reads or writes a row of
// another account):
//
//   | table         | key                                   | holds                            |
//   |---------------|---------------------------------------|----------------------------------|
//   | projects      | (account, key)                        | a project as last loaded         |
//   | pending_saves | (account, key)                        | a save the service has not had   |
//   | tree_ops      | key INTEGER PRIMARY KEY AUTOINCREMENT | a tree change, in the order made |
//   | journal       | seq INTEGER PRIMARY KEY AUTOINCREMENT | diagnostics, newest 30 / account |
//   | editor_snapshots | (account, key)                     | the editor's newest snapshot     |
//
// Schema, as numbered migrations (PRAGMA user_version counts those that have run; the file is
// marked as ours with PRAGMA application_id):
//
//   | version | adds                                                                     |
//   |---------|--------------------------------------------------------------------------|
//   | 1       | projects, pending_saves, tree_ops, journal; application_id               |
//   | 2       | editor_snapshots                                                         |
//
// A change to the schema is a new row here and a new entry at the end of kMigrations in the
// .cpp; a migration that has shipped is never edited.
//
// Durability: WAL with synchronous=FULL, so a write that answers ok has reached the disk. One
// batch is one transaction: all of it or none of it.
//
// Threads: every operation runs on one serial lane over the worker pool (one at a time, in
// call order) and resumes its caller on the loop. Call from the loop's thread.
//
// Failures, each answered as ErrorKind::Io naming the cause:
// - the folder or the file cannot be made or opened: the call fails; the next call tries again;
// - a statement fails (disk full, I/O error): the transaction rolls back, the connection is
//   closed and the next call opens it afresh;
// - a file that is not a database, is damaged, or is not ours (another application's id,
//   tables we do not know, or a newer schema than this build knows) is moved aside, never
//   deleted: renamed to `wrendle-offline.sqlite3.corrupt-<UTC time>` or `.foreign-<UTC time>`
//   (its -wal and -shm files likewise), with an Error line in the log; a fresh store is made
//   in its place and the call goes on.
#pragma once

#include "base/runtime/blocking.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/serial_executor.hpp"
#include "client/ports/offline_database.hpp"

#include <memory>
#include <string>

namespace wrendle::shell::offline {

namespace cp = client::ports;

// The file's name in the data directory.
inline constexpr const char* kOfflineFileName = "wrendle-offline.sqlite3";
// PRAGMA application_id of our files ("Wrdl").
inline constexpr int kOfflineApplicationId = 0x5772646c;

class SqliteOfflineDatabase final : public cp::OfflineDatabase {
public:
  // `dataDir` is made (0700) when the store is first used.
  SqliteOfflineDatabase(runtime::EventLoop& loop, runtime::WorkerPool& pool, std::string dataDir);
  // Waits for the operations already queued, then closes the file.
  ~SqliteOfflineDatabase() override;

  // The database file.
  const std::string& path() const { return path_; }

  // The lane's side: the open connection and every statement. Defined in the .cpp.
  struct Store;

private:
  runtime::Task<std::optional<std::string>> readImpl(std::string account, cp::OfflineTable table,
                                                     std::string key) override;
  runtime::Task<std::vector<cp::KeyedRecord>> listImpl(std::string account,
                                                       cp::OfflineTable table) override;
  runtime::Task<std::vector<cp::QueuedTreeOp>> listTreeOpsImpl(std::string account) override;
  runtime::Task<std::vector<std::string>> readJournalImpl(std::string account) override;
  runtime::Task<std::optional<std::int64_t>> writeImpl(std::string account,
                                                       cp::OfflineBatch batch) override;

  std::string path_;
  std::shared_ptr<Store> store_; // used on the lane only; outlives it (declared before it)
  runtime::SerialExecutor lane_;
};

} // namespace wrendle::shell::offline
