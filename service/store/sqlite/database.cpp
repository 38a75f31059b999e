#include "service/store/sqlite/database.hpp"

#include "service/crypto.hpp"
#include "service/store/sqlite/schema.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace wrendle::service::sqlite {
namespace {
constexpr int kGroupsPerLeader = 4;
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
  bool leading = false;
  {
    std::lock_guard lock(groupMutex_);
    waiting_.push_back(&write);
    leading = !grouping_;
    grouping_ = true;
  }
  if (!leading) {
    std::unique_lock own(write.mutex);
    write.woken.wait(own, [&] { return write.state != GroupedWrite::State::Waiting; });
    if (write.state == GroupedWrite::State::Done)
      return; // another thread's group held it
  }
  // This thread runs the group: its own write and every one waiting with it. Writes that arrive
  // meanwhile form the next group, which this thread commits as well, up to kGroupsPerLeader
  // groups: handing over to a sleeping thread costs a wake-up, on two busy cores about ten times
  // a group's commit, and the writer would be idle until it runs. After that the oldest waiting
  // write leads, so no request's answer waits long for others' commits.
  GroupedWrite* next = nullptr;
  for (int led = 1;; ++led) {
    std::vector<GroupedWrite*> group;
    {
      std::lock_guard lock(groupMutex_);
      group.swap(waiting_);
    }
    commitGroup(group);
    for (auto* w : group)
      if (w != &write)
        wake(*w, GroupedWrite::State::Done);
    std::lock_guard lock(groupMutex_);
    grouping_ = !waiting_.empty();
    if (!grouping_)
      break;
    if (led == kGroupsPerLeader) {
      next = waiting_.front();
      break;
    }
  }
  if (next)
    wake(*next, GroupedWrite::State::Leading);
}

void Database::wake(GroupedWrite& write, GroupedWrite::State state) {
  // Notified under its mutex: once the waiter sees its new state it may return and end `write`.
  std::lock_guard own(write.mutex);
  write.state = state;
  write.woken.notify_one();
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
    std::lock_guard lock(checkpointMutex_);
    stopping_ = true;
  }
  checkpointWanted_.notify_one();
  if (checkpointThread_.joinable())
    checkpointThread_.join();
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
