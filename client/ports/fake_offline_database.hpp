// FakeOfflineDatabase and FakeNetworkMonitor: the device store in memory and a network state the
// test sets, for tests of the core. The database answers at once, in call order; with
// `unavailable` set every call fails as the real one does when it cannot be opened.
//
//   FakeOfflineDatabase db;
//   db.unavailable = true;                 // every call fails (ErrorKind::Io)
//   FakeNetworkMonitor network;
//   network.set(false);                    // subscribers hear it at once
#pragma once

#include "client/ports/network_monitor.hpp"
#include "client/ports/offline_database.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wrendle::client::ports {

class FakeOfflineDatabase final : public OfflineDatabase {
public:
  // Per account: the three keyed tables, the ops by key, the journal (oldest first).
  struct Account {
    std::map<std::string, std::string> projects;
    std::map<std::string, std::string> pendingSaves;
    std::map<std::string, std::string> editorSnapshots;
    std::map<std::int64_t, std::string> treeOps;
    std::vector<std::string> journal;
  };
  std::map<std::string, Account> accounts;
  bool unavailable = false;
  int writes = 0; // batches applied

private:
  runtime::Task<std::optional<std::string>> readImpl(std::string account, OfflineTable table,
                                                     std::string key) override;
  runtime::Task<std::vector<KeyedRecord>> listImpl(std::string account,
                                                   OfflineTable table) override;
  runtime::Task<std::vector<QueuedTreeOp>> listTreeOpsImpl(std::string account) override;
  runtime::Task<std::vector<std::string>> readJournalImpl(std::string account) override;
  runtime::Task<std::optional<std::int64_t>> writeImpl(std::string account,
                                                       OfflineBatch batch) override;

  std::int64_t nextKey_ = 1; // shared by every account, as an auto-increment column is
};

class FakeNetworkMonitor final : public NetworkMonitor {
public:
  void set(bool online) { report(online); }
};

} // namespace wrendle::client::ports
