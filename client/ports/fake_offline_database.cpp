#include "client/ports/fake_offline_database.hpp"

namespace wrendle::client::ports {

namespace {

Error unavailableError() {
  return Error{ErrorKind::Io, "The device store is not available (test)", 0};
}

std::map<std::string, std::string>& tableOf(FakeOfflineDatabase::Account& a, OfflineTable t) {
  switch (t) {
  case OfflineTable::Projects:
    return a.projects;
  case OfflineTable::EditorSnapshots:
    return a.editorSnapshots;
  case OfflineTable::PendingSaves:
    break;
  }
  return a.pendingSaves;
}

} // namespace

runtime::Task<std::optional<std::string>>
FakeOfflineDatabase::readImpl(std::string account, OfflineTable table, std::string key) {
  if (unavailable) {
    co_return fail(unavailableError());
  }
  auto& rows = tableOf(accounts[account], table);
  const auto found = rows.find(key);
  if (found == rows.end()) {
    co_return std::optional<std::string>();
  }
  co_return std::optional<std::string>(found->second);
}

runtime::Task<std::vector<KeyedRecord>> FakeOfflineDatabase::listImpl(std::string account,
                                                                      OfflineTable table) {
  if (unavailable) {
    co_return fail(unavailableError());
  }
  std::vector<KeyedRecord> out;
  for (const auto& [key, text] : tableOf(accounts[account], table)) {
    out.push_back({key, text});
  }
  co_return out;
}

runtime::Task<std::vector<QueuedTreeOp>> FakeOfflineDatabase::listTreeOpsImpl(std::string account) {
  if (unavailable) {
    co_return fail(unavailableError());
  }
  std::vector<QueuedTreeOp> out;
  for (const auto& [key, text] : accounts[account].treeOps) {
    out.push_back({key, text});
  }
  co_return out;
}

runtime::Task<std::vector<std::string>> FakeOfflineDatabase::readJournalImpl(std::string account) {
  if (unavailable) {
    co_return fail(unavailableError());
  }
  co_return accounts[account].journal;
}

runtime::Task<std::optional<std::int64_t>> FakeOfflineDatabase::writeImpl(std::string account,
                                                                          OfflineBatch batch) {
  if (unavailable) {
    co_return fail(unavailableError());
  }
  Account& a = accounts[account];
  for (auto& write : batch.records) {
    auto& rows = tableOf(a, write.table);
    if (write.json) {
      rows[write.key] = std::move(*write.json);
    } else {
      rows.erase(write.key);
    }
  }
  for (auto& op : batch.replaceOps) {
    const auto found = a.treeOps.find(op.key);
    if (found != a.treeOps.end()) {
      found->second = std::move(op.json);
    }
  }
  for (const std::int64_t key : batch.deleteOps) {
    a.treeOps.erase(key);
  }
  std::optional<std::int64_t> appended;
  if (batch.appendOp) {
    appended = nextKey_++;
    a.treeOps[*appended] = std::move(*batch.appendOp);
  }
  for (auto& entry : batch.journal) {
    a.journal.push_back(std::move(entry));
  }
  if (a.journal.size() > kJournalEntries) {
    a.journal.erase(a.journal.begin(), a.journal.begin() + static_cast<std::ptrdiff_t>(
                                                               a.journal.size() - kJournalEntries));
  }
  ++writes;
  co_return appended;
}

} // namespace wrendle::client::ports
