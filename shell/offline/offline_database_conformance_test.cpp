// One conformance suite for both device stores: the in-memory fake the core's tests use and
// SqliteOfflineDatabase on real files in a temporary folder. After it, SQLite's own rows:
// durability across a reopen, damaged and foreign files moved aside, a folder that cannot be
// made, and a batch that fails part-way.
#include "base/log.hpp"
#include "base/runtime/manual_loop.hpp"
#include "client/ports/fake_offline_database.hpp"
#include "shell/offline/sqlite_offline_database.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sqlite3.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace wrendle::shell::offline {
namespace {

namespace fs = std::filesystem;
using cp::KeyedRecord;
using cp::OfflineBatch;
using cp::OfflineTable;
using cp::QueuedTreeOp;
using runtime::runSync;
using Records = std::vector<KeyedRecord>;
using Ops = std::vector<QueuedTreeOp>;
using Strings = std::vector<std::string>;

constexpr auto P = OfflineTable::Projects;
constexpr auto S = OfflineTable::PendingSaves;

// A fresh folder, removed with everything in it at the end.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "wrendle-offline-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

struct FakeHarness {
  runtime::ManualLoop loop;
  cp::FakeOfflineDatabase db;
};

struct SqliteHarness {
  runtime::ManualLoop loop;
  runtime::WorkerPool pool{1};
  TempDir dir;
  SqliteOfflineDatabase db{loop, pool, dir.path.string()};
};

OfflineBatch records(std::vector<OfflineBatch::RecordWrite> writes) {
  OfflineBatch batch;
  batch.records = std::move(writes);
  return batch;
}

OfflineBatch appendOp(std::string json) {
  OfflineBatch batch;
  batch.appendOp = std::move(json);
  return batch;
}

OfflineBatch journal(const std::string& prefix, int from, int to) {
  OfflineBatch batch;
  for (int i = from; i < to; ++i) {
    batch.journal.push_back(prefix + std::to_string(i));
  }
  return batch;
}

// Calls on one store that must succeed; a failure fails the test and answers an empty value.
template <typename Harness> struct Calls {
  Harness& h;

  template <typename T> T ok(runtime::Task<T> task) {
    Result<T> out = runSync(h.loop, std::move(task));
    EXPECT_TRUE(out.ok()) << out.error().message;
    return out.ok() ? std::move(*out) : T{};
  }
  std::optional<std::int64_t> write(const std::string& account, OfflineBatch batch) {
    return ok(h.db.write(account, std::move(batch)));
  }
  std::optional<std::string> read(const std::string& account, OfflineTable t, std::string key) {
    return ok(h.db.read(account, t, std::move(key)));
  }
  Records list(const std::string& account, OfflineTable t) { return ok(h.db.list(account, t)); }
  Ops ops(const std::string& account) { return ok(h.db.listTreeOps(account)); }
  Strings journal(const std::string& account) { return ok(h.db.readJournal(account)); }
};

template <typename Harness> class OfflineConformance : public ::testing::Test {
protected:
  Harness h;
  Calls<Harness> call{h};
};

struct HarnessNames {
  template <typename H> static std::string GetName(int) {
    return std::is_same_v<H, FakeHarness> ? "Fake" : "Sqlite";
  }
};
using Harnesses = ::testing::Types<FakeHarness, SqliteHarness>;
TYPED_TEST_SUITE(OfflineConformance, Harnesses, HarnessNames);

TYPED_TEST(OfflineConformance, RecordsAreKeptByKeyNewestWins) {
  struct Row {
    const char* label;
    std::vector<OfflineBatch::RecordWrite> writes;
    Records projects; // both tables after the row
    Records saves;
  };
  const Row rows[] = {
      {"two projects, out of key order",
       {{P, "p2", "{\"v\":2}"}, {P, "p1", "{\"v\":1}"}},
       {{"p1", "{\"v\":1}"}, {"p2", "{\"v\":2}"}},
       {}},
      {"a save and a newer one in the same batch: the newer is kept",
       {{S, "d1", "old"}, {S, "d1", "new"}},
       {{"p1", "{\"v\":1}"}, {"p2", "{\"v\":2}"}},
       {{"d1", "new"}}},
      {"the same key in the other table is another record",
       {{S, "p1", "text"}},
       {{"p1", "{\"v\":1}"}, {"p2", "{\"v\":2}"}},
       {{"d1", "new"}, {"p1", "text"}}},
      {"a project replaced",
       {{P, "p1", "{\"v\":3}"}},
       {{"p1", "{\"v\":3}"}, {"p2", "{\"v\":2}"}},
       {{"d1", "new"}, {"p1", "text"}}},
      {"nullopt deletes; deleting a missing key changes nothing",
       {{P, "p2", std::nullopt}, {S, "nobody", std::nullopt}},
       {{"p1", "{\"v\":3}"}},
       {{"d1", "new"}, {"p1", "text"}}},
      {"written and deleted in one batch: gone",
       {{S, "d2", "x"}, {S, "d2", std::nullopt}},
       {{"p1", "{\"v\":3}"}},
       {{"d1", "new"}, {"p1", "text"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(this->call.write("a", records(row.writes)), std::nullopt) << "no op appended";
    EXPECT_EQ(this->call.list("a", P), row.projects);
    EXPECT_EQ(this->call.list("a", S), row.saves);
  }
  EXPECT_EQ(this->call.read("a", P, "p1"), "{\"v\":3}");
  EXPECT_EQ(this->call.read("a", P, "p2"), std::nullopt);
  EXPECT_EQ(this->call.read("a", S, "p1"), "text");
}

TYPED_TEST(OfflineConformance, OpsKeepTheirOrderUnderIncreasingKeys) {
  auto& store = this->call;
  const std::int64_t k1 = store.write("a", appendOp("one")).value_or(0);
  const std::int64_t k2 = store.write("a", appendOp("two")).value_or(0);
  const std::int64_t k3 = store.write("a", appendOp("three")).value_or(0);
  ASSERT_TRUE(0 < k1 && k1 < k2 && k2 < k3) << k1 << " " << k2 << " " << k3;
  EXPECT_EQ(store.ops("a"), (Ops{{k1, "one"}, {k2, "two"}, {k3, "three"}}));

  // Replace, delete and append in one batch; the appended key is after every other.
  OfflineBatch batch = appendOp("four");
  batch.replaceOps = {{k2, "two, rewritten"}};
  batch.deleteOps = {k1};
  const std::int64_t k4 = store.write("a", std::move(batch)).value_or(0);
  EXPECT_GT(k4, k3);
  EXPECT_EQ(store.ops("a"), (Ops{{k2, "two, rewritten"}, {k3, "three"}, {k4, "four"}}));

  // A replacement for a key that is gone brings nothing back.
  OfflineBatch late;
  late.replaceOps = {{k1, "one, again"}};
  EXPECT_EQ(store.write("a", std::move(late)), std::nullopt);
  EXPECT_EQ(store.ops("a").size(), 3u);

  // A key is never given twice, even after the newest op went.
  OfflineBatch drop;
  drop.deleteOps = {k4};
  store.write("a", std::move(drop));
  EXPECT_GT(store.write("a", appendOp("five")).value_or(0), k4);
}

TYPED_TEST(OfflineConformance, TheJournalKeepsTheNewest30PerAccount) {
  auto& store = this->call;
  store.write("a", journal("a", 0, 25));
  store.write("b", journal("b", 0, 3));
  store.write("a", journal("a", 25, 35));
  store.write("c", journal("c", 0, 40)); // more than 30 in a single batch
  Strings a;
  for (int i = 5; i < 35; ++i) {
    a.push_back("a" + std::to_string(i));
  }
  EXPECT_EQ(store.journal("a"), a);
  EXPECT_EQ(store.journal("b"), (Strings{"b0", "b1", "b2"}));
  const Strings c = store.journal("c");
  ASSERT_EQ(c.size(), cp::kJournalEntries);
  EXPECT_EQ(c.front(), "c10");
  EXPECT_EQ(c.back(), "c39");
}

TYPED_TEST(OfflineConformance, TwoAccountsOnOneDeviceNeverSeeEachOther) {
  auto& store = this->call;
  auto everything = [](std::string who, std::string key) {
    OfflineBatch batch = appendOp("op of " + who);
    batch.records = {{P, key, "project of " + who}, {S, "d1", "save of " + who}};
    batch.journal = {"entry of " + who};
    return batch;
  };
  const std::int64_t opA = store.write("a", everything("a", "p1")).value_or(0);
  const std::int64_t opB = store.write("b", everything("b", "p1")).value_or(0);

  // b reaches for a's op by its key and deletes its own records: a keeps all of its own.
  OfflineBatch reach;
  reach.replaceOps = {{opA, "taken by b"}};
  reach.deleteOps = {opA};
  reach.records = {{P, "p1", std::nullopt}};
  store.write("b", std::move(reach));

  EXPECT_EQ(store.read("a", P, "p1"), "project of a");
  EXPECT_EQ(store.list("a", S), (Records{{"d1", "save of a"}}));
  EXPECT_EQ(store.ops("a"), (Ops{{opA, "op of a"}}));
  EXPECT_EQ(store.journal("a"), (Strings{"entry of a"}));

  EXPECT_EQ(store.read("b", P, "p1"), std::nullopt);
  EXPECT_EQ(store.list("b", S), (Records{{"d1", "save of b"}}));
  EXPECT_EQ(store.ops("b"), (Ops{{opB, "op of b"}}));
  EXPECT_EQ(store.journal("b"), (Strings{"entry of b"}));

  EXPECT_TRUE(store.list("c", P).empty());
  EXPECT_TRUE(store.ops("c").empty());
  EXPECT_TRUE(store.journal("c").empty());
}

// --- SQLite's own rows ---------------------------------------------------------------------

// A direct connection to a file, for preparing and inspecting it beside the store.
struct RawDb {
  explicit RawDb(const fs::path& path) { sqlite3_open(path.c_str(), &db); }
  ~RawDb() { sqlite3_close(db); }
  void exec(const std::string& sql) const {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << " in " << sql;
  }
  std::string text(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  sqlite3* db = nullptr;
};

struct SqliteOffline : ::testing::Test {
  runtime::ManualLoop loop;
  runtime::WorkerPool pool{1};
  TempDir dir;
  fs::path file = dir.path / kOfflineFileName;

  std::unique_ptr<SqliteOfflineDatabase> open(const fs::path& at) {
    return std::make_unique<SqliteOfflineDatabase>(loop, pool, at.string());
  }
  // The files in the folder whose names start with `prefix`.
  std::vector<fs::path> filesStarting(const std::string& prefix) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) {
        out.push_back(entry.path());
      }
    }
    return out;
  }
};

TEST_F(SqliteOffline, WhatItAnsweredSurvivesClosingAndReopening) {
  std::int64_t key = 0;
  {
    auto db = open(dir.path);
    OfflineBatch batch = appendOp("op");
    batch.records = {{P, "p1", "project"}, {S, "d1", "save"}};
    batch.journal = {"entry"};
    Result<std::optional<std::int64_t>> written = runSync(loop, db->write("a", std::move(batch)));
    ASSERT_TRUE(written.ok()) << written.error().message;
    key = written->value_or(0);
  }
  RawDb raw(file);
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.text("PRAGMA application_id"), std::to_string(kOfflineApplicationId));
  EXPECT_EQ(raw.text("PRAGMA user_version"), "2");

  auto db = open(dir.path);
  EXPECT_EQ(runSync(loop, db->read("a", P, "p1")).value(), "project");
  EXPECT_EQ(runSync(loop, db->list("a", S)).value(), (Records{{"d1", "save"}}));
  EXPECT_EQ(runSync(loop, db->listTreeOps("a")).value(), (Ops{{key, "op"}}));
  EXPECT_EQ(runSync(loop, db->readJournal("a")).value(), (Strings{"entry"}));
  OfflineBatch clear;
  clear.deleteOps = {key};
  ASSERT_TRUE(runSync(loop, db->write("a", std::move(clear))).ok());
  auto reopened = open(dir.path);
  EXPECT_GT(runSync(loop, reopened->write("a", appendOp("next"))).value().value_or(0), key)
      << "keys keep increasing across launches";
}

TEST_F(SqliteOffline, AFileNotOursIsMovedAsideNeverDeleted) {
  struct Row {
    const char* label;
    std::function<void(const fs::path&)> make;
    const char* movedAs; // the name's middle: "corrupt" or "foreign"
    std::function<void(const fs::path&)> stillThere;
  };
  const std::string garbage(8192, 'x');
  auto sameBytes = [&](const fs::path& aside) {
    std::ifstream in(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
  };
  auto notesKept = [](const fs::path& aside) {
    EXPECT_EQ(RawDb(aside).text("SELECT body FROM notes"), "keep me");
  };
  const Row rows[] = {
      {"garbage bytes", [&](const fs::path& at) { std::ofstream(at, std::ios::binary) << garbage; },
       "corrupt", sameBytes},
      {"another application's database",
       [](const fs::path& at) {
         RawDb(at).exec("PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT); "
                        "INSERT INTO notes VALUES ('keep me')");
       },
       "foreign", notesKept},
      {"ours, but a newer schema than this build knows",
       [](const fs::path& at) {
         RawDb(at).exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me'); "
                        "PRAGMA application_id = " +
                        std::to_string(kOfflineApplicationId) + "; PRAGMA user_version = 3");
       },
       "foreign", notesKept},
      {"ours, with a table we do not know",
       [](const fs::path& at) {
         RawDb(at).exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me'); "
                        "PRAGMA application_id = " +
                        std::to_string(kOfflineApplicationId) + "; PRAGMA user_version = 1");
       },
       "foreign", notesKept},
      {"ours, up to date, with a table missing",
       [](const fs::path& at) {
         RawDb(at).exec("CREATE TABLE projects (account TEXT NOT NULL, key TEXT NOT NULL, json "
                        "TEXT NOT NULL, PRIMARY KEY (account, key)) WITHOUT ROWID; "
                        "INSERT INTO projects VALUES ('a', 'p1', 'keep me'); "
                        "PRAGMA application_id = " +
                        std::to_string(kOfflineApplicationId) + "; PRAGMA user_version = 1");
       },
       "corrupt",
       [](const fs::path& aside) {
         EXPECT_EQ(RawDb(aside).text("SELECT json FROM projects"), "keep me");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir here;
    const fs::path at = here.path / kOfflineFileName;
    row.make(at);
    log::ScopedTestSink logs;
    auto db = open(here.path);
    Result<std::optional<std::int64_t>> key = runSync(loop, db->write("a", appendOp("op")));
    ASSERT_TRUE(key.ok()) << key.error().message;
    EXPECT_EQ(runSync(loop, db->listTreeOps("a")).value(), (Ops{{key->value_or(0), "op"}}))
        << "a fresh store works";

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(here.path)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(std::string(kOfflineFileName) + "." + row.movedAs + "-", 0) == 0 &&
          name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u);
    row.stillThere(aside.front());
    bool logged = false;
    for (const log::Record& record : logs.records()) {
      logged = logged || (record.level == log::Level::Error && record.module == "offline" &&
                          record.message.find(aside.front().string()) != std::string::npos);
    }
    EXPECT_TRUE(logged) << "an Error line names where the file went";
  }
}

TEST_F(SqliteOffline, AStoreThatCannotBeMadeFailsUntilItCan) {
  struct Row {
    const char* label;
    fs::path dataDir;
    fs::path blocker; // a file or folder in the way
    bool blockerIsFolder;
  };
  const Row rows[] = {
      {"a file where the data folder would go", dir.path / "blocked" / "data", dir.path / "blocked",
       false},
      {"a folder where the database file would go", dir.path / "held",
       dir.path / "held" / kOfflineFileName, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.blockerIsFolder) {
      fs::create_directories(row.blocker);
    } else {
      std::ofstream(row.blocker) << "in the way";
    }
    auto db = open(row.dataDir);
    for (int i = 0; i < 2; ++i) { // each call tries again, and fails again
      Result<std::optional<std::int64_t>> blocked = runSync(loop, db->write("a", appendOp("op")));
      ASSERT_FALSE(blocked.ok());
      EXPECT_EQ(blocked.error().kind, ErrorKind::Io);
      EXPECT_NE(blocked.error().message.find(row.dataDir.string()), std::string::npos)
          << blocked.error().message;
      Result<Ops> read = runSync(loop, db->listTreeOps("a"));
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().kind, ErrorKind::Io);
    }
    fs::remove_all(row.blocker);
    Result<std::optional<std::int64_t>> written = runSync(loop, db->write("a", appendOp("op")));
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(runSync(loop, db->listTreeOps("a")).value().size(), 1u);
  }
}

TEST_F(SqliteOffline, ABatchThatFailsPartWayLeavesNothingWritten) {
  auto db = open(dir.path);
  OfflineBatch first = appendOp("op");
  first.records = {{P, "p1", "v1"}};
  first.journal = {"j0"};
  const std::int64_t key = runSync(loop, db->write("a", std::move(first))).value().value_or(0);

  // The batch's last step fails: a trigger refuses one journal entry, after the records, the
  // op changes and the appended op have been written inside the transaction.
  RawDb(file).exec("CREATE TRIGGER refuse AFTER INSERT ON journal WHEN NEW.json = 'refuse' "
                   "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  OfflineBatch batch = appendOp("op 2");
  batch.records = {{P, "p1", "v2"}, {S, "d1", "save"}};
  batch.replaceOps = {{key, "op, rewritten"}};
  batch.journal = {"j1", "refuse"};
  Result<std::optional<std::int64_t>> failed = runSync(loop, db->write("a", std::move(batch)));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, ErrorKind::Io);
  EXPECT_NE(failed.error().message.find("refused by the test"), std::string::npos)
      << failed.error().message;

  EXPECT_EQ(runSync(loop, db->read("a", P, "p1")).value(), "v1");
  EXPECT_TRUE(runSync(loop, db->list("a", S)).value().empty());
  EXPECT_EQ(runSync(loop, db->listTreeOps("a")).value(), (Ops{{key, "op"}}));
  EXPECT_EQ(runSync(loop, db->readJournal("a")).value(), (Strings{"j0"}));
  EXPECT_TRUE(filesStarting(std::string(kOfflineFileName) + ".").empty())
      << "a refused statement is not a damaged file";
}

} // namespace
} // namespace wrendle::shell::offline
