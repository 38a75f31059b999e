// Replay, the offline-aware tree operations, the replay loop and the `offline` store, natively
// on the manual loop. The service is played by a small in-memory stand-in behind the fake HTTP
// port (the same requests the real one gets; offline_service_test.cpp runs against the real
// service), so each case can refuse one request or cut the network at one step.
#include "base/runtime/manual_loop.hpp"
#include "client/offline/offline_view.hpp"
#include "client/offline/replay.hpp"
#include "client/offline/tree_ops.hpp"
#include "client/ports/fake_http_client.hpp"
#include "client/ports/fake_offline_database.hpp"
#include "client/service/service_client.hpp"
#include "client/store/store_shape.hpp"
#include "client/ui/page_stream.hpp"

#include <gtest/gtest.h>
#include <map>

namespace wrendle::client::offline {
namespace {

using ports::FakeHttpClient;
using runtime::Millis;
using runtime::runSync;

// The document endpoints the tree operations use, over an in-memory tree.
class StandIn {
public:
  struct Node {
    std::string projectId;
    json parentId;
    std::string title;
    std::string text;
    bool trashed = false;
  };
  std::map<std::string, Node> nodes;
  std::map<std::string, std::string> keys; // Idempotency-Key → id
  bool offline = false;
  // A request whose "METHOD path" contains this is refused with 404 (empty: none).
  std::string refuse;
  int refuseStatus = 404;
  bool refuseSaves = false;     // content saves answer ok false
  std::vector<std::string> log; // "METHOD path" of every request that reached the service

  Result<FakeHttpClient::Reply> operator()(const ports::HttpRequest& r) {
    if (offline) {
      return Error::offline("could not connect (test)");
    }
    std::string path = r.url.substr(r.url.find("/api/v1"));
    for (std::size_t at; (at = path.find("%3A")) != std::string::npos;) {
      path.replace(at, 3, ":");
    }
    const std::string line = r.method + " " + path;
    log.push_back(line);
    if (!refuse.empty() && line.find(refuse) != std::string::npos) {
      return FakeHttpClient::json(refuseStatus, "Document not found");
    }
    const json body = r.body.empty() ? json() : json::parse(r.body);
    const std::vector<std::string> parts = split(path); // "", "api", "v1", ...
    const std::string what = parts.size() > 3 ? parts[3] : "";
    const std::string id = parts.size() > 4 ? parts[4] : "";
    const std::string sub = parts.size() > 5 ? parts[5] : "";
    if (r.method == "POST" && what == "projects" && sub == "documents") {
      return create(r, id, body);
    }
    if (what == "documents" && id == "reorder") {
      return FakeHttpClient::json(200, json{{"movedDocumentId", body["documentIds"][0]}}.dump());
    }
    const auto found = nodes.find(what == "documents" ? id : "");
    if (found == nodes.end()) {
      return FakeHttpClient::json(404, "Document not found");
    }
    Node& n = found->second;
    if (r.method == "PUT" && sub.empty()) {
      n.title = body["title"];
    } else if (r.method == "DELETE") {
      n.trashed = true;
      return FakeHttpClient::json(200, json{{"trashedIds", {found->first}}}.dump());
    } else if (r.method == "POST" && sub == "move") {
      n.parentId = body["parentId"];
    } else if (r.method == "PUT" && sub == "content") {
      if (refuseSaves) {
        return FakeHttpClient::json(200, R"({"ok":false,"reason":"stale"})");
      }
      n.text = body["contentText"];
      return FakeHttpClient::json(200, R"({"ok":true,"updatedAt":"2026-01-01T00:00:00.000Z"})");
    }
    return FakeHttpClient::json(200, "{}");
  }

private:
  static std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos;) {
      out.push_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    out.push_back(path.substr(start));
    return out;
  }

  Result<FakeHttpClient::Reply> create(const ports::HttpRequest& r, const std::string& project,
                                       const json& body) {
    std::string key;
    for (const auto& [name, value] : r.headers) {
      key = name == "Idempotency-Key" ? value : key;
    }
    std::string id;
    if (!key.empty() && keys.contains(key)) {
      id = keys[key];
    } else {
      id = "doc-" + std::to_string(nodes.size() + 1);
      nodes[id] =
          Node{project, body.value("parentId", json()), body.value("title", "Untitled"), "", false};
      if (!key.empty()) {
        keys[key] = id;
      }
    }
    return FakeHttpClient::json(200, json{{"document", {{"id", id}}}}.dump());
  }
};

struct Fixture {
  runtime::ManualLoop loop;
  FakeHttpClient http{loop};
  StandIn service;
  ports::FakeOfflineDatabase db;
  ports::FakeNetworkMonitor network;
  service::ServiceClient api{loop, http, "http://127.0.0.1:9"};
  OfflineStore store{loop, db, [] { return std::optional<std::string>("ada"); }};
  OfflineTreeOps ops{api, store, network};
  std::optional<std::string> openDocument;
  bool typing = false;
  Replay replay{api, store, network,
                EditorHooks{[this] { return openDocument; }, [this] { return typing; }}};

  Fixture() {
    http.setRoute([this](const ports::HttpRequest& r) { return service(r); });
    api.setTokenProvider([]() -> runtime::Task<std::optional<std::string>> {
      co_return std::optional<std::string>("token");
    });
  }

  template <typename T> T run(runtime::Task<T> task) {
    Result<T> r = runSync(loop, std::move(task));
    EXPECT_TRUE(r.ok()) << r.error().message;
    return std::move(r).value();
  }
  void run(runtime::Task<void> task) {
    Result<void> r = runSync(loop, std::move(task));
    EXPECT_TRUE(r.ok()) << r.error().message;
  }
  std::size_t pending() { return run(store.pendingCount()).value_or(999); }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const json& e : run(store.readJournal())) {
      out.push_back(e["event"]);
    }
    return out;
  }
};

TEST(Replay, CreateWriteAndRenameOfflineArriveUnderTheRealId) {
  Fixture f;
  f.service.offline = true;
  const std::string local = f.run(f.ops.createDocument("p", std::nullopt, std::nullopt));
  ASSERT_TRUE(isTemporaryId(local));
  f.run(f.store.parkSave({local, {{"type", "doc"}}, "It was night.", std::nullopt}));
  f.run(f.ops.rename(local, "Chapter One"));
  EXPECT_EQ(f.pending(), 3u);
  EXPECT_TRUE(f.service.log.empty());
  ASSERT_EQ(f.http.requests().size(), 1u) << "the rename of a queued node never asks";

  f.service.offline = false;
  const TreeReplay tree = f.run(f.replay.replayTreeOps());
  EXPECT_EQ(tree.sent, 2);
  EXPECT_FALSE(tree.interrupted);
  ASSERT_EQ(tree.idMap.size(), 1u);
  const std::string real = tree.idMap.at(local);
  EXPECT_EQ(f.service.log, (std::vector<std::string>{"POST /api/v1/projects/p/documents",
                                                     "PUT /api/v1/documents/" + real + "/content",
                                                     "PUT /api/v1/documents/" + real}))
      << "create first, its text right after, then the rename to the real id";
  const ports::HttpRequest& create = f.http.requests()[1];
  EXPECT_NE(std::find(create.headers.begin(), create.headers.end(),
                      std::pair<std::string, std::string>{"Idempotency-Key", local}),
            create.headers.end());
  EXPECT_EQ(f.service.nodes[real].title, "Chapter One");
  EXPECT_EQ(f.service.nodes[real].text, "It was night.");
  EXPECT_EQ(f.pending(), 0u);
  EXPECT_EQ(f.events(), (std::vector<std::string>{"flush"}));
  const json flush = f.run(f.store.readJournal()).back()["detail"];
  EXPECT_EQ(
      flush,
      (json{{"sent", 2}, {"refused", 0}, {"givenUp", 0}, {"interrupted", false}, {"remapped", 1}}));
}

TEST(Replay, TheTextOfTheOpenDocumentIsLeftToTheEditorUnderEitherId) {
  Fixture f;
  f.service.offline = true;
  const std::string local = f.run(f.ops.createDocument("p", std::nullopt, "Open"));
  f.run(f.store.parkSave({local, {{"type", "doc"}}, "typing", std::nullopt}));
  f.service.offline = false;
  f.openDocument = local; // the selection has not moved to the real id yet
  const TreeReplay tree = f.run(f.replay.replayTreeOps());
  const std::string real = tree.idMap.at(local);
  EXPECT_EQ(f.run(f.replay.replayPendingSaves()).sent, 0);
  EXPECT_EQ(f.service.nodes[real].text, "");
  std::optional<PendingSave> waiting = f.run(f.store.readPendingSave(real));
  ASSERT_TRUE(waiting) << "moved to the real id, for the editor";
  EXPECT_EQ(waiting->contentText, "typing");
}

TEST(Replay, AChildOfATemporaryFolderFollowsTheFolderToItsRealId) {
  Fixture f;
  f.service.nodes["x"] = {"p", nullptr, "X", "", false};
  f.service.offline = true;
  const std::string folder = f.run(f.ops.createFolder("p", std::nullopt, "Part One"));
  f.service.offline = false; // back online, but the folder still waits: the move queues behind it
  const std::string child = f.run(f.ops.createDocument("p", folder, "Inside"));
  EXPECT_TRUE(isTemporaryId(child));
  EXPECT_EQ(f.run(f.ops.move({"x"}, folder)), "x");
  EXPECT_TRUE(f.service.log.empty());

  const TreeReplay tree = f.run(f.replay.replayTreeOps());
  EXPECT_EQ(tree.sent, 3);
  const std::string realFolder = tree.idMap.at(folder);
  EXPECT_EQ(f.service.nodes[tree.idMap.at(child)].parentId, realFolder);
  EXPECT_EQ(f.service.nodes["x"].parentId, realFolder);
  EXPECT_EQ(f.service.log.back(), "POST /api/v1/documents/x/move");
}

TEST(Replay, ARefusedOpStopsTheReplayUntilItsFifthRefusal) {
  Fixture f;
  f.service.nodes["a"] = {"p", nullptr, "A", "", false};
  f.service.nodes["b"] = {"p", nullptr, "B", "", false};
  f.service.offline = true;
  f.run(f.ops.rename("a", "A2"));
  f.run(f.ops.rename("b", "B2"));
  f.service.offline = false;
  f.service.refuse = "PUT /api/v1/documents/a";
  for (int run = 1; run <= 4; ++run) {
    const TreeReplay tree = f.run(f.replay.replayTreeOps());
    EXPECT_EQ(tree.sent, 0) << run;
    EXPECT_EQ(tree.refused, 1) << run;
    EXPECT_EQ(tree.givenUp, 0) << run;
    EXPECT_TRUE(tree.interrupted) << run;
    EXPECT_EQ(f.service.nodes["b"].title, "B") << "the op behind waits";
    EXPECT_EQ(f.pending(), 2u);
  }
  const TreeReplay last = f.run(f.replay.replayTreeOps());
  EXPECT_EQ(last.refused, 1);
  EXPECT_EQ(last.givenUp, 1);
  EXPECT_EQ(last.sent, 1);
  EXPECT_FALSE(last.interrupted);
  EXPECT_EQ(f.service.nodes["b"].title, "B2");
  EXPECT_EQ(f.pending(), 0u) << "a given-up op no longer counts";
  const std::vector<KeyedOp> kept = f.run(f.store.listTreeOps());
  ASSERT_EQ(kept.size(), 1u) << "but stays in the store";
  EXPECT_EQ(kept[0].op.attempts, 5);

  const json journal = f.run(f.store.readJournal());
  const json refused = journal[journal.size() - 2];
  EXPECT_EQ(refused["event"], "refused");
  EXPECT_EQ(refused["detail"]["kind"], "rename");
  EXPECT_EQ(refused["detail"]["attempts"], 5);
  EXPECT_EQ(refused["detail"]["op"]["documentId"], "a");
  EXPECT_EQ(refused["detail"]["reason"], "Document not found");

  const std::size_t requests = f.service.log.size();
  (void)f.run(f.replay.replayTreeOps());
  EXPECT_EQ(f.service.log.size(), requests) << "never sent again";
}

TEST(Replay, ATrashWhoseNodeIsGoneCountsAsSent) {
  Fixture f;
  f.service.nodes["a"] = {"p", nullptr, "A", "", false};
  f.service.offline = true;
  f.run(f.ops.trash("a"));
  f.service.offline = false;
  f.service.refuse = "DELETE /api/v1/documents/a"; // trashed already: its answer was lost
  const TreeReplay tree = f.run(f.replay.replayTreeOps());
  EXPECT_EQ(tree.sent, 1);
  EXPECT_EQ(tree.refused, 0);
  EXPECT_EQ(f.pending(), 0u);
  f.service.refuseStatus = 500;
  f.service.offline = true;
  f.run(f.ops.trash("a"));
  f.service.offline = false;
  EXPECT_EQ(f.run(f.replay.replayTreeOps()).refused, 1) << "any other refusal still counts";
}

TEST(Replay, AnOfflineErrorStopsAtTheOpAndKeepsEverything) {
  Fixture f;
  f.service.offline = true;
  const std::string local = f.run(f.ops.createDocument("p", std::nullopt, "N"));
  f.run(f.ops.trash(local));
  const TreeReplay tree = f.run(f.replay.replayTreeOps());
  EXPECT_TRUE(tree.interrupted);
  EXPECT_EQ(tree.sent, 0);
  EXPECT_EQ(f.pending(), 2u);
  const json flush = f.run(f.store.readJournal()).back()["detail"];
  EXPECT_EQ(
      flush,
      (json{{"sent", 0}, {"refused", 0}, {"interrupted", true}, {"stoppedAt", "createDocument"}}));
}

TEST(Replay, PendingSavesBySituation) {
  struct Row {
    const char* label;
    std::string documentId;
    bool createQueued = false;
    bool open = false;
    bool refuseSaves = false;
    std::string refuse;
    bool offline = false;
    // after the replay
    int delivered;
    std::optional<std::string> settled; // nullopt: still pending (or cleared when delivered)
    std::string event;                  // last journal event, "" for none
    json detail;
    int status = 404; // of the refusal
  };
  const std::vector<Row> rows = {
      {"delivered",
       "a",
       false,
       false,
       false,
       "",
       false,
       1,
       std::nullopt,
       "parked",
       {{"documentId", "a"}, {"sent", 5}}},
      {"open in the editor: left to it", "a", false, true, false, "", false, 0, std::nullopt, "",
       nullptr},
      {"refused: conflict",
       "a",
       false,
       false,
       true,
       "",
       false,
       0,
       "conflict",
       "conflict",
       {{"documentId", "a"}, {"reason", "stale"}}},
      {"another failure: orphaned with its reason",
       "a",
       false,
       false,
       false,
       "content",
       false,
       0,
       "orphaned",
       "parked",
       {{"documentId", "a"}, {"orphaned", "Document not found"}}},
      {"offline: waits", "a", false, false, false, "", true, 0, std::nullopt, "", nullptr},
      {"a server error: waits, it is no refusal of this text", "a", false, false, false, "content",
       false, 0, std::nullopt, "", nullptr, 500},
      {"temporary id whose create waits", "local:n", true, false, false, "", false, 0, std::nullopt,
       "", nullptr},
      {"temporary id with no create: orphaned",
       "local:n",
       false,
       false,
       false,
       "",
       false,
       0,
       "orphaned",
       "parked",
       {{"documentId", "local:n"}, {"orphaned", "no chapter is waiting for it"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    f.service.nodes["a"] = {"p", nullptr, "A", "", false};
    if (row.createQueued) {
      f.run(f.store.recordTreeOp({CreateNode{false, row.documentId, "p", std::nullopt, "N", "t"}}));
    }
    f.run(f.store.parkSave({row.documentId, {{"type", "doc"}}, "words", "u0"}));
    f.openDocument = row.open ? std::optional<std::string>(row.documentId) : std::nullopt;
    f.service.refuseSaves = row.refuseSaves;
    f.service.refuse = row.refuse;
    f.service.refuseStatus = row.status;
    f.service.offline = row.offline;
    const SaveReplay replayed = f.run(f.replay.replayPendingSaves());
    EXPECT_EQ(replayed.sent, row.delivered);
    EXPECT_EQ(replayed.interrupted, row.offline || row.status >= 500);
    const std::optional<PendingSave> after = f.run(f.store.readPendingSave(row.documentId));
    EXPECT_EQ(after.has_value(), row.delivered == 0);
    if (after) {
      EXPECT_EQ(after->settled, row.settled);
    }
    const std::vector<std::string> events = f.events();
    EXPECT_EQ(events.empty() ? "" : events.back(), row.event);
    if (!row.event.empty()) {
      EXPECT_EQ(f.run(f.store.readJournal()).back()["detail"], row.detail);
    }
    if (row.delivered > 0) {
      EXPECT_EQ(f.service.nodes["a"].text, "words");
    }
  }
}

TEST(TreeOps, WhatIsKeptAndWhatFails) {
  Fixture f;
  f.service.nodes["a"] = {"p", nullptr, "A", "", false};

  // An answer of the service is passed on, unless the system says it is offline.
  f.service.refuse = "PUT";
  Result<void> refused = runSync(f.loop, f.ops.rename("a", "Nope"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().status, 404);
  EXPECT_EQ(f.pending(), 0u);
  f.network.set(false);
  f.run(f.ops.rename("a", "Kept"));
  EXPECT_EQ(f.pending(), 1u);
  f.network.set(true);
  f.service.refuse.clear();

  // A reorder without a target is not kept: the failure stands.
  f.service.offline = true;
  Result<std::string> untargeted = runSync(f.loop, f.ops.reorder({"a"}, std::nullopt));
  ASSERT_FALSE(untargeted.ok());
  EXPECT_EQ(untargeted.error().kind, ErrorKind::Offline);
  EXPECT_EQ(f.pending(), 1u);
  EXPECT_EQ(f.run(f.ops.reorder({"a"}, "b")), "a");
  EXPECT_EQ(f.run(f.ops.trash("a")), (Ids{"a"}));
  EXPECT_EQ(f.pending(), 3u);

  // Back online, a new change waits behind the queued ones rather than overtake them.
  f.service.offline = false;
  const std::size_t reached = f.service.log.size();
  f.run(f.ops.rename("a", "Later"));
  EXPECT_EQ(f.service.log.size(), reached);
  EXPECT_EQ(f.pending(), 4u);
  const std::vector<KeyedOp> queued = f.run(f.store.listTreeOps());
  EXPECT_EQ(queued.back().op, (TreeOp{Rename{"a", "Later"}}));

  // A device store that cannot keep the change fails it.
  f.service.offline = true;
  f.db.unavailable = true;
  Result<std::string> lost = runSync(f.loop, f.ops.createFolder("p", std::nullopt, "F"));
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().message, kCouldNotKeep);
}

TEST(TreeOps, TheContentOfANewDocumentFollowsIt) {
  Fixture f;
  const NewContent imported{{{"type", "doc"}}, "Imported text"};
  const std::string online = f.run(f.ops.createDocument("p", std::nullopt, "Online", imported));
  EXPECT_EQ(f.service.nodes[online].text, "Imported text");
  const ports::HttpRequest& save = f.http.requests().back();
  EXPECT_NE(save.body.find(R"("updatedAt":"1970-01-01T00:00:00.000Z")"), std::string::npos)
      << "a save that has seen no updatedAt";

  // The create reaches the service but its text does not: the text waits under the real id.
  f.service.refuse = "/content";
  const std::string late = f.run(f.ops.createDocument("p", std::nullopt, "Late", imported));
  EXPECT_FALSE(isTemporaryId(late));
  std::optional<PendingSave> waiting = f.run(f.store.readPendingSave(late));
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->contentText, "Imported text");
  EXPECT_FALSE(waiting->expectedUpdatedAt);
  f.service.refuse.clear();

  f.service.offline = true;
  const std::string local = f.run(f.ops.createDocument("p", std::nullopt, "Offline", imported));
  std::optional<PendingSave> parked = f.run(f.store.readPendingSave(local));
  ASSERT_TRUE(parked);
  EXPECT_EQ(parked->contentText, "Imported text");
}

// ---- the loop

struct LoopFixture : Fixture {
  int sentCalls = 0;
  int givenUpCalls = 0;
  IdMap lastIdMap;
  ReplayLoop replayLoop{loop, replay, store, network,
                        ReplayCallbacks{[this] { ++givenUpCalls; },
                                        [this](const IdMap& m) {
                                          ++sentCalls;
                                          lastIdMap = m;
                                        }}};
  runtime::MonoTime start = loop.now();
  Millis elapsed() const { return std::chrono::duration_cast<Millis>(loop.now() - start); }
};

TEST(ReplayLoop, WaitsIn2sStepsWhileTheAuthorTypesAtMost120s) {
  LoopFixture f;
  f.service.offline = true;
  const std::string local = f.run(f.ops.createDocument("p", std::nullopt, "N"));
  f.service.offline = false;
  f.typing = true;
  f.replayLoop.start();
  f.loop.runUntilIdle();
  EXPECT_TRUE(f.service.log.empty());
  ASSERT_TRUE(f.replayLoop.retryAt());
  EXPECT_EQ(*f.replayLoop.retryAt() - f.start, Millis(2000));
  std::vector<Millis> waits;
  while (f.service.log.empty() && f.loop.advanceToNextTimer()) {
    waits.push_back(f.elapsed());
  }
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.front(), Millis(2000));
  EXPECT_EQ(waits.back(), Millis(120000)) << "goes ahead 120 s after the first wait";
  EXPECT_EQ(waits.size(), 60u);
  EXPECT_EQ(f.sentCalls, 1);
  EXPECT_TRUE(f.lastIdMap.contains(local));

  // The next deferral counts from its own first wait.
  f.service.offline = true;
  (void)f.run(f.ops.createDocument("p", std::nullopt, "M"));
  f.service.offline = false;
  f.start = f.loop.now();
  f.replayLoop.focus();
  f.loop.runUntilIdle();
  EXPECT_EQ(*f.replayLoop.retryAt() - f.start, Millis(2000));
  f.typing = false;
  f.loop.advance(Millis(2000));
  EXPECT_EQ(f.sentCalls, 2);
}

TEST(ReplayLoop, TriggersSkipsAndRetries) {
  LoopFixture f;
  f.service.nodes["a"] = {"p", nullptr, "A", "", false};

  // Nothing pending: nothing sent, no timer.
  f.replayLoop.start();
  f.loop.runUntilIdle();
  EXPECT_FALSE(f.replayLoop.retryAt());

  // Offline: a trigger is skipped; the system coming online triggers a run.
  f.network.set(false);
  f.service.offline = true;
  f.run(f.ops.rename("a", "A2"));
  f.replayLoop.focus();
  f.loop.runUntilIdle();
  EXPECT_EQ(f.service.nodes["a"].title, "A");
  EXPECT_FALSE(f.replayLoop.retryAt());
  f.service.offline = false;
  f.network.set(true);
  f.loop.runUntilIdle();
  EXPECT_EQ(f.service.nodes["a"].title, "A2");
  EXPECT_EQ(f.sentCalls, 1);
  EXPECT_TRUE(f.lastIdMap.empty());

  // Refused: retried every 15 s; given up at the fifth refusal, told once.
  f.network.set(false);
  f.service.offline = true;
  f.run(f.ops.rename("a", "A3"));
  f.service.offline = false;
  f.service.refuse = "PUT /api/v1/documents/a";
  f.network.set(true); // triggers the first run
  f.loop.runUntilIdle();
  for (int refusal = 2; refusal <= 5; ++refusal) {
    ASSERT_TRUE(f.replayLoop.retryAt());
    EXPECT_EQ(*f.replayLoop.retryAt() - f.loop.now(), Millis(15000));
    EXPECT_EQ(f.givenUpCalls, 0);
    f.loop.advance(Millis(15000));
  }
  EXPECT_EQ(f.givenUpCalls, 1);
  EXPECT_EQ(f.pending(), 0u);

  // The database unavailable: retried in 15 s.
  f.db.unavailable = true;
  f.replayLoop.focus();
  f.loop.runUntilIdle();
  ASSERT_TRUE(f.replayLoop.retryAt());
  EXPECT_EQ(*f.replayLoop.retryAt() - f.loop.now(), Millis(15000));
}

TEST(ReplayLoop, OneRunAtATime) {
  LoopFixture f;
  f.service.nodes["a"] = {"p", nullptr, "A", "", false};
  f.service.offline = true;
  f.run(f.ops.rename("a", "A2"));
  f.service.offline = false;
  f.http.hold();
  f.replayLoop.start();
  f.loop.runUntilIdle();
  EXPECT_TRUE(f.replayLoop.running());
  f.replayLoop.focus();
  f.replayLoop.trigger();
  f.loop.runUntilIdle();
  EXPECT_EQ(f.http.heldCount(), 1u) << "the second and third triggers were skipped";
  f.http.release();
  f.loop.runUntilIdle();
  EXPECT_FALSE(f.replayLoop.running());
  EXPECT_EQ(f.service.log.size(), 1u);
}

// ---- the `offline` store

TEST(OfflineView, PollsAtOnceEvery4sAndOnFocus) {
  Fixture f;
  ui::PageStream stream(1, [](std::string) {});
  f.run(f.store.parkSave({"a", json::object(), "x", std::nullopt}));
  OfflineView view(stream, f.loop, f.store, f.network);
  f.loop.runUntilIdle();
  EXPECT_EQ(view.state().pendingCount, 1u);
  EXPECT_EQ(stream.value("offline")["pendingCount"], 1);

  f.run(f.store.clearPendingSave("a"));
  f.run(f.store.journal("flush", {{"sent", 1}}));
  f.loop.advance(Millis(3999));
  EXPECT_EQ(view.state().pendingCount, 1u);
  f.loop.advance(Millis(1));
  EXPECT_EQ(view.state().pendingCount, 0u);
  EXPECT_EQ(view.state().journal.size(), 1u);

  f.db.unavailable = true;
  f.loop.advance(Millis(4000));
  EXPECT_EQ(view.state().pendingCount, 0u) << "an unavailable count keeps the last one";
  f.db.unavailable = false;
  f.run(f.store.parkSave({"b", json::object(), "x", std::nullopt}));
  view.poll();
  f.loop.runUntilIdle();
  EXPECT_EQ(view.state().pendingCount, 1u);
}

TEST(OfflineView, Shape) {
  const OfflineState unknown;
  OfflineState pending;
  pending.pendingCount = 3;
  pending.journal = json::array(
      {{{"at", "2026-01-01T00:00:00.000Z"},
        {"event", "flush"},
        {"detail",
         {{"sent", 2}, {"refused", 0}, {"givenUp", 0}, {"interrupted", false}, {"remapped", 1}}}},
       {{"at", "2026-01-01T00:00:05.000Z"},
        {"event", "parked"},
        {"detail", {{"documentId", "d1"}, {"sent", 12}}}}});
  store::testing::expectStoreShape("offline",
                                   {{"unknown", toJson(unknown)}, {"pending", toJson(pending)}});
}

} // namespace
} // namespace wrendle::client::offline
