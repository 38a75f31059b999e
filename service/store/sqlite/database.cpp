#include "service/store/sqlite/database.hpp"

#include "service/crypto.hpp"
#include "service/store/sqlite/schema.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace wrendle::service::sqlite {
namespace {
// What the checkpointer leaves for the pass that holds the writers, in log pages, and how many
// passes it makes without holding them to get there.
constexpr int kHeldPassPages = 128;
constexpr int kCatchUpPasses = 4;
} // namespace

void rollbackQuietly(Connection& c) {
  sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file,
                                                 const Clock& clock, StoreSettings settings) {
  if (!initCrypto())
    return Error::internal("libsodium could not be initialised");
  std::unique_ptr<Database> db(new Database(clock, settings));
  const auto steps = migrations();
  const int latest = static_cast<int>(steps.size());
  try {
    db->writer_ = std::make_unique<Connection>(
        file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        settings.busyTimeoutMs);
    auto& w = *db->writer_;
    w.exec("PRAGMA journal_mode = WAL");
    w.exec("PRAGMA synchronous = NORMAL");
    int version = 0;
    {
      Statement s(w, "PRAGMA user_version");
      s.step();
      version = static_cast<int>(s.integer(0));
    }
    if (version > latest)
      return Error::io(file.string() + " was written by a newer wrendle-service (schema " +
                       std::to_string(version) + ")");
    for (int v = version; v < latest; ++v) {
      w.exec("BEGIN IMMEDIATE");
      try {
        w.exec(steps[v].sql);
        w.exec(("PRAGMA user_version = " + std::to_string(steps[v].version)).c_str());
        w.exec("COMMIT");
      } catch (...) {
        rollbackQuietly(w);
        throw;
      }
    }
    for (int i = 0; i < std::max(1, settings.readerCount); ++i) {
      db->readers_.push_back(std::make_unique<Connection>(
          file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, settings.busyTimeoutMs));
      db->idleReaders_.push_back(db->readers_.back().get());
    }
    db->startCheckpoints(file);
    db->startCommitter();
  } catch (const SqliteError& e) {
    return Error::io(e.what());
  }
  return db;
}

int& Database::threadWriteDepth() {
  thread_local int depth = 0;
  return depth;
}

void Database::runGrouped(GroupedWrite& write) {
  uint32_t group = 0;
  {
    std::lock_guard lock(groupMutex_);
    waiting_.push_back(&write);
    group = nextGroup_;
  }
  groupWanted_.notify_one();
  // Committed once the slot holds this group's number or a later one (numbers wrap around).
  auto& slot = committedGroups_[group % kGroupSlots];
  for (uint32_t seen = slot.load(std::memory_order_acquire); static_cast<int32_t>(seen - group) < 0;
       seen = slot.load(std::memory_order_acquire))
    slot.wait(seen, std::memory_order_acquire);
}

void Database::commitLoop() {
  std::unique_lock lock(groupMutex_);
  for (;;) {
    groupWanted_.wait(lock, [&] { return committerStopping_ || !waiting_.empty(); });
    if (waiting_.empty())
      return; // stopping, and every write that joined has been answered
    std::vector<GroupedWrite*> group;
    group.swap(waiting_);
    const uint32_t number = nextGroup_++;
    lock.unlock();
    commitGroup(group);
    // The writes' results are set; from here on only the slot is touched, as a write may return
    // and end as soon as it sees its number.
    auto& slot = committedGroups_[number % kGroupSlots];
    slot.store(number, std::memory_order_release);
    slot.notify_all();
    lock.lock();
  }
}

void Database::commitGroup(const std::vector<GroupedWrite*>& group) {
  std::lock_guard lock(writeMutex_);
  ++writeDepth_;
  ++threadWriteDepth();
  // Each write's own refusal is its answer; the others are answered by the COMMIT.
  std::vector<bool> refused(group.size(), false);
  try {
    writer_->run("BEGIN IMMEDIATE");
    for (size_t i = 0; i < group.size(); ++i) {
      writer_->run("SAVEPOINT grouped");
      if (!group[i]->run(*writer_)) {
        refused[i] = true;
        writer_->run("ROLLBACK TO grouped");
      }
      writer_->run("RELEASE grouped");
    }
    writer_->run("COMMIT");
  } catch (const SqliteError& e) {
    // The transaction itself failed (the disk, the lock): nothing of the group is kept.
    rollbackQuietly(*writer_);
    for (size_t i = 0; i < group.size(); ++i)
      if (!refused[i])
        group[i]->fail(Error::io(e.what()));
  }
  --threadWriteDepth();
  --writeDepth_;
}

Database::~Database() {
  {
    std::lock_guard lock(groupMutex_);
    committerStopping_ = true;
  }
  groupWanted_.notify_one();
  if (committer_.joinable())
    committer_.join();
  {
    std::lock_guard lock(checkpointMutex_);
    stopping_ = true;
  }
  checkpointWanted_.notify_one();
  if (checkpointThread_.joinable())
    checkpointThread_.join();
}

void Database::startCommitter() {
  // Slot i starts out holding the group kGroupSlots before i: none of its groups has committed.
  for (uint32_t i = 0; i < kGroupSlots; ++i)
    committedGroups_[i].store(i - kGroupSlots);
  committer_ = std::thread([this] { commitLoop(); });
}

void Database::startCheckpoints(const std::filesystem::path& file) {
  // No busy timeout: a checkpoint that would wait (for another process's writer, or for a reader
  // before truncating) gives up at once and is tried again at the next round, so the writers it
  // holds back are never held for a sleeping busy handler.
  checkpointer_ =
      std::make_unique<Connection>(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 0);
  // A connection finds the log only when it first reads; until then a checkpoint on it does
  // nothing at all.
  checkpointer_->exec("SELECT count(*) FROM sqlite_schema");
  // The hook replaces SQLite's automatic checkpoint, which would run inside a committing write.
  sqlite3_wal_hook(
      writer_->handle(),
      [](void* self, sqlite3*, const char*, int pages) {
        auto& db = *static_cast<Database*>(self);
        db.logPages_.store(pages, std::memory_order_relaxed);
        db.commits_.fetch_add(1, std::memory_order_relaxed);
        if (pages >= db.settings_.checkpointPages) {
          {
            std::lock_guard lock(db.checkpointMutex_);
            db.logIsLong_ = true;
          }
          db.checkpointWanted_.notify_one();
        }
        return SQLITE_OK;
      },
      this);
  checkpointThread_ = std::thread([this] { checkpointLoop(); });
}

void Database::checkpointLoop() {
  uint64_t commitsSeen = commits_.load();
  std::unique_lock lock(checkpointMutex_);
  while (!stopping_) {
    checkpointWanted_.wait_for(lock, std::chrono::milliseconds(settings_.checkpointIdleMs),
                               [&] { return stopping_ || logIsLong_; });
    if (stopping_)
      break;
    const bool woken = std::exchange(logIsLong_, false);
    lock.unlock();
    const uint64_t commits = commits_.load();
    checkpoint(!woken && commits == commitsSeen);
    commitsSeen = commits;
    lock.lock();
  }
}

void Database::checkpoint(bool idle) {
  sqlite3* c = checkpointer_->handle();
  if (idle) {
    if (logPages_.load() == 0)
      return;
    // Saves have paused: copy everything and truncate the log. This blocks writers, ours through
    // the mutex (so none of them sleeps in SQLite's busy handler) and other processes' through
    // SQLite's lock; a reader still in the log makes it give up until the next pause.
    std::lock_guard writers(writeMutex_);
    if (sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
        SQLITE_OK)
      logPages_.store(0);
    return;
  }
  // PASSIVE: copies what no reader still needs and never blocks a writer; what is left goes at
  // the next round. A failure (another process checkpointing) is retried the same way.
  int logFrames = 0, copied = 0;
  sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
  if (logFrames < settings_.logLimitPages)
    return;
  // Writes kept coming during that pass, so the log cannot start again from its beginning (only a
  // write that finds all of it copied restarts it). More passes catch up with the writers until
  // little is left; with the writers held, a last pass copies that, and the next write restarts
  // the log. A held full pass kept writers waiting tens of milliseconds when saves changed text.
  for (int pass = 0; pass < kCatchUpPasses && logPages_.load() - copied > kHeldPassPages; ++pass)
    sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
  std::lock_guard writers(writeMutex_);
  sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

} // namespace wrendle::service::sqlite
