// The offline store's records and rules, natively: tree ops as JSON, temporary ids and their
// rewriting, the overlay, the store over the fake device database (newest text only, settling,
// the pending count, the journal's cap, two accounts, an unavailable database) and what counts
// as offline.
#include "base/runtime/manual_loop.hpp"
#include "client/offline/offline_error.hpp"
#include "client/offline/offline_store.hpp"
#include "client/offline/overlay.hpp"
#include "client/offline/tree_op.hpp"
#include "client/ports/fake_offline_database.hpp"

#include <gtest/gtest.h>
#include <set>

namespace wrendle::client::offline {
namespace {

using runtime::runSync;

// ---- tree ops

TEST(TreeOp, JsonUsesTheFieldNamesOfEachKind) {
  struct Row {
    const char* label;
    TreeOp op;
    json expected;
  };
  const Row rows[] = {
      {"create document, no title",
       {CreateNode{false, "local:a", "p1", std::nullopt, std::nullopt, "2026-01-01T00:00:00.000Z"}},
       {{"kind", "createDocument"},
        {"localId", "local:a"},
        {"projectId", "p1"},
        {"parentId", nullptr},
        {"at", "2026-01-01T00:00:00.000Z"}}},
      {"create folder under a temporary folder",
       {CreateNode{true, "local:b", "p1", "local:a", "Part", "t"}, 2},
       {{"kind", "createFolder"},
        {"localId", "local:b"},
        {"projectId", "p1"},
        {"parentId", "local:a"},
        {"title", "Part"},
        {"at", "t"},
        {"attempts", 2}}},
      {"rename",
       {Rename{"d1", "New"}},
       {{"kind", "rename"}, {"documentId", "d1"}, {"title", "New"}}},
      {"trash", {Trash{"d1"}, 5}, {{"kind", "trash"}, {"documentId", "d1"}, {"attempts", 5}}},
      {"move to the top level",
       {MoveToParent{{"d1", "d2"}, std::nullopt}},
       {{"kind", "moveToParent"}, {"documentIds", {"d1", "d2"}}, {"parentId", nullptr}}},
      {"reorder",
       {Reorder{{"d1"}, "d3"}},
       {{"kind", "reorder"}, {"documentIds", {"d1"}}, {"targetDocumentId", "d3"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(toJson(row.op), row.expected);
    Result<TreeOp> back = treeOpFromJson(row.expected);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, row.op);
  }
}

TEST(TreeOp, UnreadableRecordsAreRefused) {
  const json rows[] = {
      {{"kind", "explode"}, {"documentId", "d"}},
      {{"documentId", "d"}},
      {{"kind", "rename"}, {"documentId", "d"}},
      {{"kind", "moveToParent"}, {"documentIds", {"d", 3}}, {"parentId", nullptr}},
      {{"kind", "reorder"}, {"documentIds", {"d"}}},
      {{"kind", "createDocument"}, {"projectId", "p"}},
      json::array(),
  };
  for (const json& row : rows) {
    EXPECT_FALSE(treeOpFromJson(row).ok()) << row.dump();
  }
}

TEST(TemporaryId, IsLocalAndARandomVersion4Uuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = newTemporaryId();
    ASSERT_TRUE(isTemporaryId(id)) << id;
    ASSERT_EQ(id.size(), 6u + 36u) << id;
    EXPECT_EQ(id[6 + 14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[6 + 19]), std::string::npos) << id;
    for (const std::size_t dash : {8u, 13u, 18u, 23u}) {
      EXPECT_EQ(id[6 + dash], '-') << id;
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_FALSE(isTemporaryId("doc-local:1"));
}

TEST(TreeOp, RewriteLaterOpsReplacesTheTemporaryIdEverywhereAfterTheCreate) {
  std::vector<KeyedOp> ops = {
      {1, {CreateNode{true, "local:f", "p", std::nullopt, "Folder", "t"}}},
      {2, {CreateNode{false, "local:d", "p", "local:f", std::nullopt, "t"}}},
      {3, {Rename{"local:f", "Renamed"}}},
      {4, {MoveToParent{{"x", "local:f", "y"}, "local:f"}}},
      {5, {Reorder{{"local:f"}, "local:f"}}},
      {6, {Trash{"local:f"}}},
      {7, {Rename{"other", "Untouched"}}},
  };
  const std::vector<std::size_t> changed = rewriteLaterOps(ops, 1, "local:f", "real-f");
  EXPECT_EQ(changed, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ops[0].op.create()->localId, "local:f") << "the create itself is not rewritten";
  EXPECT_EQ(ops[1].op.create()->parentId, "real-f");
  EXPECT_EQ(std::get<Rename>(ops[2].op.change).documentId, "real-f");
  EXPECT_EQ(std::get<MoveToParent>(ops[3].op.change),
            (MoveToParent{{"x", "real-f", "y"}, "real-f"}));
  EXPECT_EQ(std::get<Reorder>(ops[4].op.change), (Reorder{{"real-f"}, "real-f"}));
  EXPECT_EQ(std::get<Trash>(ops[5].op.change).documentId, "real-f");
  EXPECT_EQ(std::get<Rename>(ops[6].op.change).documentId, "other");
}

// ---- the overlay

json node(std::string id, std::optional<std::string> parent, std::string title = "T",
          std::string text = "") {
  return {{"id", id},
          {"parentId", parent ? json(*parent) : json()},
          {"title", title},
          {"contentText", text},
          {"nodeKind", "document"}};
}

json project(std::string id, json documents) {
  return {{"id", id}, {"name", id}, {"documents", std::move(documents)}};
}

std::vector<std::string> ids(const json& documents) {
  std::vector<std::string> out;
  for (const json& d : documents) {
    out.push_back(d["id"]);
  }
  return out;
}

Overlay overlayOf(std::vector<TreeOp> ops, std::map<std::string, SavedText> texts = {}) {
  Overlay o;
  for (TreeOp& op : ops) {
    if (const CreateNode* c = op.create()) {
      const auto t = texts.find(c->localId);
      o.nodes[c->localId] = syntheticDocument(*c, t == texts.end() ? nullptr : &t->second);
    }
    o.ops.push_back(std::move(op));
  }
  return o;
}

TEST(Overlay, SyntheticDocumentHasEveryFieldOfADocument) {
  const CreateNode create{
      false, "local:x", "p", "f", std::string("  Chapter  "), "2026-02-03T04:05:06.007Z"};
  const json doc = syntheticDocument(create, nullptr);
  EXPECT_EQ(doc, (json{{"id", "local:x"},
                       {"projectId", "p"},
                       {"parentId", "f"},
                       {"nodeKind", "document"},
                       {"systemRole", nullptr},
                       {"title", "Chapter"},
                       {"status", "draft"},
                       {"contentJson", R"({"type":"doc","content":[{"type":"paragraph"}]})"},
                       {"contentText", ""},
                       {"sortOrder", 9007199254740991LL},
                       {"deletedAt", nullptr},
                       {"createdAt", "2026-02-03T04:05:06.007Z"},
                       {"updatedAt", "2026-02-03T04:05:06.007Z"},
                       {"versions", json::array()},
                       {"versionCount", 0},
                       {"intakes", json::array()},
                       {"writingGoals", json::array()},
                       {"scanState", "unread"},
                       {"connectorActivity", nullptr}}));

  const SavedText saved{{{"type", "doc"}, {"content", json::array()}}, "Once"};
  const CreateNode folder{true, "local:y", "p", std::nullopt, std::string(" "), "t"};
  const json f = syntheticDocument(folder, &saved);
  EXPECT_EQ(f["title"], "New folder");
  EXPECT_EQ(f["nodeKind"], "folder");
  EXPECT_EQ(f["contentJson"], R"({"content":[],"type":"doc"})") << "the tree as JSON text";
  EXPECT_EQ(f["contentText"], "Once");
  const CreateNode untitled{false, "local:z", "p", std::nullopt, std::nullopt, "t"};
  EXPECT_EQ(syntheticDocument(untitled, nullptr)["title"], "New document");
}

TEST(Overlay, AppliesEachKindToItsProjectAndKeepsTheOthersAsTheyWere) {
  const json projects =
      json::array({project("p1", json::array({node("f", std::nullopt), node("a", "f"),
                                              node("b", "a"), node("c", std::nullopt, "C")})),
                   project("p2", json::array({node("z", std::nullopt, "Z")}))});
  struct Row {
    const char* label;
    std::vector<TreeOp> ops;
    std::vector<std::string> p1Ids;
    std::vector<std::string> changed;
  };
  const std::vector<Row> rows = {
      {"create appended to its own project only",
       {{CreateNode{false, "local:n", "p1", "f", "N", "t"}}},
       {"f", "a", "b", "c", "local:n"},
       {"p1"}},
      {"trash takes the descendants", {{Trash{"f"}}}, {"c"}, {"p1"}},
      {"trash of an unknown node changes nothing", {{Trash{"nope"}}}, {"f", "a", "b", "c"}, {}},
      {"reorder is not shown", {{Reorder{{"c"}, "f"}}}, {"f", "a", "b", "c"}, {}},
      {"rename to the same title changes nothing", {{Rename{"c", "C"}}}, {"f", "a", "b", "c"}, {}},
      {"rename in the other project", {{Rename{"z", "Zed"}}}, {"f", "a", "b", "c"}, {"p2"}},
      {"a create then its trash",
       {{CreateNode{false, "local:n", "p1", "c", "N", "t"}}, {Trash{"c"}}},
       {"f", "a", "b"},
       {"p1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Overlaid out = applyOverlay(projects, overlayOf(row.ops));
    EXPECT_EQ(ids(out.projects[0]["documents"]), row.p1Ids);
    EXPECT_EQ(out.changed, row.changed);
    for (std::size_t i = 0; i < projects.size(); ++i) {
      const std::string id = projects[i]["id"];
      if (std::find(row.changed.begin(), row.changed.end(), id) == row.changed.end()) {
        EXPECT_EQ(out.projects[i], projects[i]) << id << " unchanged";
      }
    }
  }
}

TEST(Overlay, MoveRenameAndTheTextOfACreate) {
  json projects = json::array(
      {project("p", json::array({node("f", std::nullopt), node("a", std::nullopt, "A", ""),
                                 node("local:n", std::nullopt, "Old", "stale")}))});
  const std::vector<TreeOp> ops = {
      {MoveToParent{{"a", "missing"}, "f"}},
      {Rename{"a", "A2"}},
      {CreateNode{false, "local:n", "p", std::nullopt, "N", "t"}},
  };
  const SavedText text{{{"type", "doc"}}, "fresh"};
  const Overlaid out = applyOverlay(projects, overlayOf(ops, {{"local:n", text}}));
  const json& docs = out.projects[0]["documents"];
  EXPECT_EQ(ids(docs), (std::vector<std::string>{"f", "a", "local:n"})) << "no second copy";
  EXPECT_EQ(docs[1]["parentId"], "f");
  EXPECT_EQ(docs[1]["title"], "A2");
  EXPECT_EQ(docs[2]["contentText"], "fresh") << "the pending text replaces the old one";
  EXPECT_EQ(docs[2]["contentJson"], R"({"type":"doc"})");
  EXPECT_EQ(docs[2]["title"], "Old") << "only the content is taken";
}

// ---- the store

struct StoreFixture {
  runtime::ManualLoop loop;
  ports::FakeOfflineDatabase db;
  std::optional<std::string> account = std::string("ada");
  OfflineStore store{loop, db, [this] { return account; }};

  template <typename T> T run(runtime::Task<T> task) {
    Result<T> r = runSync(loop, std::move(task));
    EXPECT_TRUE(r.ok()) << r.error().message;
    return std::move(r).value();
  }
  void run(runtime::Task<void> task) {
    Result<void> r = runSync(loop, std::move(task));
    EXPECT_TRUE(r.ok()) << r.error().message;
  }
  std::size_t count() {
    std::optional<std::size_t> n = run(store.pendingCount());
    EXPECT_TRUE(n.has_value());
    return n.value_or(0);
  }
};

TEST(OfflineStore, PendingSavesKeepTheNewestTextAndMoveToTheRealId) {
  StoreFixture f;
  f.run(f.store.parkSave({"d1", {{"type", "doc"}}, "first", "2026-01-01T00:00:00.000Z"}));
  f.loop.advance(runtime::Millis(1500));
  f.run(f.store.parkSave({"d1", {{"type", "doc"}}, "second", "2026-01-01T00:00:00.000Z"}));
  std::optional<PendingSave> save = f.run(f.store.readPendingSave("d1"));
  ASSERT_TRUE(save);
  EXPECT_EQ(save->contentText, "second");
  EXPECT_EQ(save->queuedAt, "2026-01-01T00:00:01.500Z");
  EXPECT_EQ(f.count(), 1u);

  f.run(f.store.parkSave({"local:n", {{"type", "doc"}}, "new", "x"}));
  f.run(f.store.movePendingSave("local:n", "real-n"));
  EXPECT_FALSE(f.run(f.store.readPendingSave("local:n")));
  std::optional<PendingSave> moved = f.run(f.store.readPendingSave("real-n"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->contentText, "new");
  EXPECT_FALSE(moved->expectedUpdatedAt) << "the new id has no known updatedAt";

  f.run(f.store.settlePendingSave("d1", std::string(kSettledConflict)));
  EXPECT_EQ(f.run(f.store.listPendingSaves()).size(), 1u) << "settled saves are not listed";
  EXPECT_EQ(f.count(), 1u);
  ASSERT_TRUE(f.run(f.store.readPendingSave("d1")));
  EXPECT_EQ(f.run(f.store.readPendingSave("d1"))->settled, "conflict") << "kept, inert";
  f.run(f.store.clearPendingSave("real-n"));
  EXPECT_EQ(f.count(), 0u);
}

TEST(OfflineStore, PendingCountLeavesOutOpsAtTheRetryLimit) {
  StoreFixture f;
  for (const int attempts : {0, 4, 5, 7}) {
    TreeOp op{Trash{"d" + std::to_string(attempts)}, attempts};
    f.run(f.store.recordTreeOp(op));
  }
  EXPECT_EQ(f.count(), 2u);
  EXPECT_EQ(f.run(f.store.listTreeOps()).size(), 4u) << "given-up ops stay in the store";
}

TEST(OfflineStore, JournalKeepsTheNewest30) {
  StoreFixture f;
  for (int i = 0; i < 45; ++i) {
    f.run(f.store.journal("flush", {{"sent", i}}));
  }
  const json journal = f.run(f.store.readJournal());
  ASSERT_EQ(journal.size(), 30u);
  EXPECT_EQ(journal.front()["detail"]["sent"], 15);
  EXPECT_EQ(journal.back()["detail"]["sent"], 44);
  EXPECT_EQ(journal.back()["event"], "flush");
  EXPECT_EQ(journal.back()["at"], "2026-01-01T00:00:00.000Z");
}

TEST(OfflineStore, TwoAccountsOnOneDeviceNeverSeeEachOther) {
  StoreFixture f;
  f.run(f.store.recordTreeOp({Rename{"d", "Ada's"}}));
  f.run(f.store.parkSave({"d", json::object(), "Ada's text", std::nullopt}));
  f.run(f.store.journal("parked", {{"documentId", "d"}}));
  f.run(f.store.mirrorProject(project("p", json::array())));

  f.account = "bob";
  EXPECT_EQ(f.count(), 0u);
  EXPECT_TRUE(f.run(f.store.listTreeOps()).empty());
  EXPECT_FALSE(f.run(f.store.readPendingSave("d")));
  EXPECT_TRUE(f.run(f.store.readJournal()).empty());
  EXPECT_FALSE(f.run(f.store.readMirroredProject("p")));
  f.run(f.store.clearPendingSave("d"));

  f.account = "ada";
  EXPECT_EQ(f.count(), 2u) << "bob's clear did not touch ada's save";

  f.account.reset(); // signed out: nothing is read, nothing kept
  EXPECT_FALSE(f.run(f.store.pendingCount()));
  Result<std::int64_t> kept = runSync(f.loop, f.store.recordTreeOp({Trash{"d"}}));
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error().message, kCouldNotKeep);
}

TEST(OfflineStore, UnavailableDatabaseReadsNothingAndDropsWritesButRefusesToLoseAnOp) {
  StoreFixture f;
  f.run(f.store.parkSave({"d", json::object(), "kept", std::nullopt}));
  f.db.unavailable = true;
  EXPECT_FALSE(f.run(f.store.pendingCount()));
  EXPECT_FALSE(f.run(f.store.readPendingSave("d")));
  EXPECT_TRUE(f.run(f.store.listPendingSaves()).empty());
  EXPECT_TRUE(f.run(f.store.readJournal()).empty());
  EXPECT_TRUE(f.run(f.store.readOverlay()).ops.empty());
  f.run(f.store.parkSave({"e", json::object(), "dropped", std::nullopt}));
  f.run(f.store.journal("error", json::object()));
  Result<std::int64_t> kept = runSync(f.loop, f.store.recordTreeOp({Trash{"d"}}));
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error().message, "Could not keep this change on the device");

  f.db.unavailable = false;
  EXPECT_EQ(f.count(), 1u);
  EXPECT_FALSE(f.run(f.store.readPendingSave("e")));
}

TEST(OfflineStore, MirrorAndUpdateTheDeviceCopy) {
  StoreFixture f;
  json doc = node("d", std::nullopt, "Title", "old");
  doc["contentJson"] = "{}";
  doc["updatedAt"] = "u0";
  f.run(f.store.mirrorProject(project("p", json::array({doc}))));
  MirroredDocumentUpdate update{"d", {{"type", "doc"}}, "new", std::nullopt, "u1"};
  f.run(f.store.updateMirroredDocument("p", update));
  std::optional<json> mirrored = f.run(f.store.readMirroredProject("p"));
  ASSERT_TRUE(mirrored);
  EXPECT_EQ((*mirrored)["projectId"], "p");
  EXPECT_EQ((*mirrored)["mirroredAt"], "2026-01-01T00:00:00.000Z");
  const json& d = (*mirrored)["project"]["documents"][0];
  EXPECT_EQ(d["contentText"], "new");
  EXPECT_EQ(d["contentJson"], R"({"type":"doc"})");
  EXPECT_EQ(d["title"], "Title") << "no title given: kept";
  EXPECT_EQ(d["updatedAt"], "u1");
}

TEST(OfflineStore, ReadOverlayBuildsTheSyntheticDocumentsWithTheirText) {
  StoreFixture f;
  f.run(f.store.recordTreeOp({CreateNode{false, "local:n", "p", std::nullopt, "N", "t"}}));
  f.run(f.store.recordTreeOp({Rename{"local:n", "Named"}}));
  f.run(f.store.parkSave({"local:n", {{"type", "doc"}}, "words", std::nullopt}));
  const Overlay overlay = f.run(f.store.readOverlay());
  ASSERT_EQ(overlay.ops.size(), 2u);
  ASSERT_TRUE(overlay.nodes.contains("local:n"));
  EXPECT_EQ(overlay.nodes.at("local:n")["contentText"], "words");
  const Overlaid out = applyOverlay(json::array({project("p", json::array())}), overlay);
  EXPECT_EQ(out.projects[0]["documents"][0]["title"], "Named");
}

// ---- offline or not

TEST(OfflineError, TransportFailuresOrASystemOfflineCountAsOffline) {
  struct Row {
    Error error;
    bool online;
    bool offline;
  };
  const Row rows[] = {
      {Error::offline("connection refused"), true, true},
      {Error::timeout("deadline"), true, true},
      {Error::http(500, "boom"), true, false},
      {Error::http(404, "gone"), true, false},
      {Error::refused("no"), true, false},
      {Error::tls("bad certificate"), true, false},
      {Error::invalid("bad answer"), true, false},
      {Error::http(500, "boom"), false, true},
      {Error::tls("bad certificate"), false, true},
  };
  for (const Row& row : rows) {
    ports::FakeNetworkMonitor network;
    network.set(row.online);
    EXPECT_EQ(isOfflineError(row.error, network), row.offline)
        << row.error.message << (row.online ? " online" : " offline");
  }
}

} // namespace
} // namespace wrendle::client::offline
