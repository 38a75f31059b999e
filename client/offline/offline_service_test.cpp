// Replay against the real service on loopback, through FaultProxy (fault_proxy.hpp): connections
// dropped before and after the request reaches the service, 500s, delays, and the service
// restarted in the middle of a replay.
//
// The oracle: a second account makes the same changes directly, without faults, as the author
// made them; after the replay the first account's tree (parents, titles, texts, sibling order)
// must equal the second's, with real ids everywhere, nothing queued and no node made twice.
#include "base/runtime/manual_loop.hpp"
#include "client/offline/fault_proxy.hpp"
#include "client/offline/replay.hpp"
#include "client/offline/tree_ops.hpp"
#include "client/ports/fake_offline_database.hpp"
#include "client/service/operations.hpp"
#include "client/service/service_client.hpp"
#include "client/testing/loopback_http.hpp"
#include "service/testing/service_harness.hpp"

#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace wrendle::client::offline {
namespace {

using client::testing::FaultProxy;
using client::testing::LoopbackHttp;
using runtime::runSync;
using ::wrendle::service::testing::RunningService;
using ::wrendle::service::testing::TempDir;
namespace api = service::api;

json docOf(const std::string& text) {
  return {
      {"type", "doc"},
      {"content", json::array({{{"type", "paragraph"},
                                {"content", json::array({{{"type", "text"}, {"text", text}}})}}})}};
}

// One account's client: its own HTTP port, service client and device store.
struct Client {
  Client(runtime::EventLoop& loop, const std::string& origin, std::string token, std::string who)
      : api(loop, http, origin), store(loop, db, [who] { return std::optional<std::string>(who); }),
        ops(api, store, network), replay(api, store, network, EditorHooks{}) {
    api.setTokenProvider([token]() -> runtime::Task<std::optional<std::string>> {
      co_return std::optional<std::string>(token);
    });
  }
  LoopbackHttp http;
  service::ServiceClient api;
  ports::FakeOfflineDatabase db;
  ports::FakeNetworkMonitor network;
  OfflineStore store;
  OfflineTreeOps ops;
  Replay replay;
};

class ReplayThroughFaults : public ::testing::Test {
protected:
  void SetUp() override {
    proxy = std::make_unique<FaultProxy>(0, 7);
    config.origin = proxy->origin(); // the tokens' issuer survives restarts on other ports
    start();
    for (const char* who : {"ada", "bob"}) {
      ASSERT_TRUE(service->service().addAccount(std::string(who) + "@example.com", who,
                                                std::string("password-") + who));
      httplib::Client c(proxy->origin());
      auto tokens = ::wrendle::service::testing::signIn(c, std::string(who) + "@example.com",
                                                        std::string("password-") + who);
      ASSERT_TRUE(tokens.ok()) << tokens.error().message;
      clients[who] = std::make_unique<Client>(loop, proxy->origin(), tokens->accessToken, who);
    }
  }

  void start() {
    service = std::make_unique<RunningService>(dir.path(), clock, config);
    proxy->setTarget(service->port());
  }
  void restart() {
    service.reset();
    start();
  }

  template <typename T> T run(runtime::Task<T> task) {
    Result<T> r = runSync(loop, std::move(task));
    EXPECT_TRUE(r.ok()) << r.error().message;
    return std::move(r).value();
  }

  std::string newProject(Client& c) {
    return run(api::createProject(c.api, "Night", "fiction", ""));
  }

  // The live nodes of a project, by id.
  std::map<std::string, json> live(Client& c, const std::string& projectId) {
    std::optional<json> project = run(api::loadProject(c.api, projectId));
    std::map<std::string, json> out;
    if (!project) {
      ADD_FAILURE() << "no project " << projectId;
      return out;
    }
    for (const json& d : (*project)["documents"]) {
      if (d["deletedAt"].is_null() && d["systemRole"].is_null()) {
        out[d["id"]] = d;
      }
    }
    return out;
  }

  TempDir dir;
  ::wrendle::service::SystemClock clock;
  ::wrendle::service::ServiceConfig config;
  std::unique_ptr<FaultProxy> proxy;
  std::unique_ptr<RunningService> service;
  runtime::ManualLoop loop{std::chrono::system_clock::now()};
  std::map<std::string, std::unique_ptr<Client>> clients;
};

TEST_F(ReplayThroughFaults, ACreateWhoseAnswerWasLostIsMadeOnce) {
  Client& ada = *clients["ada"];
  const std::string project = newProject(ada);
  const std::size_t before = live(ada, project).size();

  // Online, but the answer is lost on the way back: kept, and the replay gets the same node.
  proxy->queue(FaultProxy::Fault::DropAfter);
  const std::string first = run(ada.ops.createDocument(project, std::nullopt, "Lost answer"));
  EXPECT_TRUE(isTemporaryId(first));
  EXPECT_EQ(live(ada, project).size(), before + 1) << "the service made it";

  // Kept offline; the replay's own answer is lost once too.
  ada.http.offline = true;
  const std::string second = run(ada.ops.createDocument(project, std::nullopt, "Offline"));
  run(ada.store.parkSave({second, docOf("It was night."), "It was night.", std::nullopt}));
  run(ada.ops.rename(second, "Chapter One"));
  ada.http.offline = false;
  proxy->queue(FaultProxy::Fault::Pass);      // the first create again
  proxy->queue(FaultProxy::Fault::DropAfter); // the second: made, answer lost
  const TreeReplay interrupted = run(ada.replay.replayTreeOps());
  EXPECT_TRUE(interrupted.interrupted);
  EXPECT_EQ(interrupted.sent, 1);
  const TreeReplay done = run(ada.replay.replayTreeOps());
  EXPECT_FALSE(done.interrupted);
  EXPECT_EQ(done.sent, 2);
  const std::string real = done.idMap.at(second);

  const auto nodes = live(ada, project);
  EXPECT_EQ(nodes.size(), before + 2) << "nothing made twice";
  EXPECT_TRUE(nodes.contains(interrupted.idMap.at(first)));
  ASSERT_TRUE(nodes.contains(real));
  EXPECT_EQ(nodes.at(real)["title"], "Chapter One");
  EXPECT_EQ(nodes.at(real)["contentText"], "It was night.");
  EXPECT_EQ(run(ada.store.pendingCount()), std::optional<std::size_t>(0));
}

// The author's tree as the generator knows it: which nodes are alive and which are folders.
struct Model {
  struct Node {
    bool folder = false;
    std::optional<int> parent;
    bool live = true;
  };
  std::vector<Node> nodes;

  std::vector<int> alive(bool foldersOnly = false) const {
    std::vector<int> out;
    for (int h = 0; h < static_cast<int>(nodes.size()); ++h) {
      if (nodes[h].live && (!foldersOnly || nodes[h].folder)) {
        out.push_back(h);
      }
    }
    return out;
  }
  bool within(int h, int ancestor) const { // h is ancestor or below it
    for (std::optional<int> at = h; at; at = nodes[*at].parent) {
      if (*at == ancestor) {
        return true;
      }
    }
    return false;
  }
  void trash(int h) {
    for (int n = 0; n < static_cast<int>(nodes.size()); ++n) {
      if (within(n, h)) {
        nodes[n].live = false;
      }
    }
  }
};

// Compares ada's tree with bob's through the handles: parent, title, text, sibling order.
void expectSameTrees(const Model& model, const std::map<std::string, json>& adaNodes,
                     const std::vector<std::string>& adaIds,
                     const std::map<std::string, json>& bobNodes,
                     const std::vector<std::string>& bobIds) {
  const std::vector<int> alive = model.alive();
  EXPECT_EQ(adaNodes.size(), alive.size()) << "no node lost or made twice";
  EXPECT_EQ(bobNodes.size(), alive.size());
  std::map<std::string, int> adaHandle, bobHandle;
  for (const int h : alive) {
    adaHandle[adaIds[h]] = h;
    bobHandle[bobIds[h]] = h;
  }
  using Siblings = std::map<std::optional<int>, std::vector<std::pair<std::int64_t, int>>>;
  Siblings adaOrder, bobOrder;
  for (const int h : alive) {
    ASSERT_FALSE(isTemporaryId(adaIds[h])) << h;
    ASSERT_TRUE(adaNodes.contains(adaIds[h])) << "handle " << h << " " << adaIds[h];
    ASSERT_TRUE(bobNodes.contains(bobIds[h])) << "handle " << h;
    const json& a = adaNodes.at(adaIds[h]);
    const json& b = bobNodes.at(bobIds[h]);
    EXPECT_EQ(a["title"], b["title"]) << h;
    EXPECT_EQ(a["contentText"], b["contentText"]) << h;
    EXPECT_EQ(a["nodeKind"], b["nodeKind"]) << h;
    const std::optional<int> parent = model.nodes[h].parent;
    EXPECT_EQ(a["parentId"], parent ? json(adaIds[*parent]) : json()) << h;
    EXPECT_EQ(b["parentId"], parent ? json(bobIds[*parent]) : json()) << h;
    adaOrder[parent].push_back({a["sortOrder"].get<std::int64_t>(), h});
    bobOrder[parent].push_back({b["sortOrder"].get<std::int64_t>(), h});
  }
  for (auto* order : {&adaOrder, &bobOrder}) {
    for (auto& [parent, children] : *order) {
      std::sort(children.begin(), children.end());
      for (auto& child : children) {
        child.first = 0; // only the order counts
      }
    }
  }
  EXPECT_EQ(adaOrder, bobOrder) << "sibling order";
}

TEST_F(ReplayThroughFaults, RandomOfflineSessionsArriveWhole) {
  Client& ada = *clients["ada"];
  Client& bob = *clients["bob"];
  const std::string adaProject = newProject(ada);
  const std::string bobProject = newProject(bob);
  // What a new project starts with (its brief) is left out of the comparison.
  const auto adaStart = live(ada, adaProject);
  const auto bobStart = live(bob, bobProject);
  ASSERT_EQ(adaStart.size(), bobStart.size());
  const auto madeHere = [this](Client& c, const std::string& project,
                               const std::map<std::string, json>& start) {
    auto nodes = live(c, project);
    for (const auto& [id, node] : start) {
      nodes.erase(id);
    }
    return nodes;
  };

  std::mt19937 random(20261216);
  auto pick = [&random](const std::vector<int>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  Model model;
  std::vector<std::string> adaIds, bobIds;
  std::map<int, std::optional<std::string>> adaSeen, bobSeen; // updatedAt each editor last saw
  int givenUp = 0;
  IdMap remapped;
  ReplayLoop replayLoop(
      loop, ada.replay, ada.store, ada.network,
      ReplayCallbacks{[&givenUp] { ++givenUp; },
                      [&remapped](const IdMap& m) { remapped.insert(m.begin(), m.end()); }});
  int ops = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool offline = round % 2 == 0; // else online through a flaky connection
    ada.http.offline = offline;
    for (int step = 0; step < 80; ++step) {
      ++ops;
      const std::vector<int> alive = model.alive();
      const std::vector<int> folders = model.alive(true);
      const int roll = std::uniform_int_distribution<int>(0, 99)(random);
      proxy->setOdds(
          offline ? FaultProxy::Odds{}
                  : FaultProxy::Odds{.dropBefore = 10, .dropAfter = 10, .error500 = 2, .delay = 5});
      std::optional<int> parent;
      if (!folders.empty() && roll % 3 != 0) {
        parent = pick(folders);
      }
      if (roll < 30 || alive.size() < 4) {
        const bool folder = roll < 10;
        const std::string title = (folder ? "F" : "D") + std::to_string(model.nodes.size());
        const std::optional<std::string> adaParent =
            parent ? std::optional<std::string>(adaIds[*parent]) : std::nullopt;
        Result<std::string> made =
            folder ? runSync(loop, ada.ops.createFolder(adaProject, adaParent, title))
                   : runSync(loop, ada.ops.createDocument(adaProject, adaParent, title));
        if (!made.ok()) {
          continue; // refused (a 500): the author saw it fail
        }
        proxy->setOdds({});
        const std::optional<std::string> bobParent =
            parent ? std::optional<std::string>(bobIds[*parent]) : std::nullopt;
        const std::string bobId =
            folder ? run(api::createFolder(bob.api, bobProject, bobParent, title))
                   : run(api::createDocument(bob.api, bobProject, bobParent, title));
        model.nodes.push_back({folder, parent, true});
        adaIds.push_back(*made);
        bobIds.push_back(bobId);
        continue;
      }
      const int h = pick(alive);
      if (roll < 45) {
        const std::string title = "R" + std::to_string(ops);
        Result<void> done = runSync(loop, ada.ops.rename(adaIds[h], title));
        proxy->setOdds({});
        if (done.ok()) {
          run(api::renameDocument(bob.api, bobIds[h], title));
        }
      } else if (roll < 60) {
        if (parent && model.within(*parent, h)) {
          continue;
        }
        const std::optional<std::string> adaParent =
            parent ? std::optional<std::string>(adaIds[*parent]) : std::nullopt;
        Ids moved{adaIds[h]};
        Result<std::optional<std::string>> done = runSync(loop, ada.ops.move(moved, adaParent));
        proxy->setOdds({});
        if (done.ok()) {
          Ids bobMoved{bobIds[h]};
          const std::optional<std::string> bobParent =
              parent ? std::optional<std::string>(bobIds[*parent]) : std::nullopt;
          (void)run(api::moveDocuments(bob.api, bobMoved, bobParent));
          model.nodes[h].parent = parent;
        }
      } else if (roll < 72) {
        const int target = pick(alive);
        if (model.within(target, h)) {
          continue;
        }
        Ids moved{adaIds[h]};
        Result<std::string> done = runSync(loop, ada.ops.reorder(moved, adaIds[target]));
        proxy->setOdds({});
        if (done.ok()) {
          Ids bobMoved{bobIds[h]};
          (void)run(api::reorderDocuments(bob.api, bobMoved, bobIds[target]));
          model.nodes[h].parent = model.nodes[target].parent;
        }
      } else if (roll < 78) {
        Result<Ids> done = runSync(loop, ada.ops.trash(adaIds[h]));
        proxy->setOdds({});
        if (done.ok()) {
          (void)run(api::trashDocument(bob.api, bobIds[h]));
          model.trash(h);
        }
      } else if (offline && !model.nodes[h].folder) {
        // The editor could not save: the text is parked with the updatedAt it last saw.
        const std::string text = "Text " + std::to_string(ops) + " of " + std::to_string(h);
        const std::optional<std::string> seen =
            isTemporaryId(adaIds[h]) ? std::nullopt : adaSeen[h];
        run(ada.store.parkSave({adaIds[h], docOf(text), text, seen}));
        api::SaveResult saved =
            run(api::saveDocumentContent(bob.api, bobIds[h], docOf(text), text, bobSeen[h]));
        ASSERT_TRUE(saved.ok) << saved.reason.value_or("");
        bobSeen[h] = saved.updatedAt;
      }
    }

    // The connection comes back, through faults, with the service restarted meanwhile.
    ada.http.offline = false;
    proxy->setOdds({.dropBefore = 8, .dropAfter = 8, .error500 = 2, .delay = 5});
    std::thread restarter([this, round] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30 + 40 * round));
      restart();
    });
    if (round == 0) {
      replayLoop.start();
    } else {
      replayLoop.focus();
    }
    loop.runUntilIdle();
    for (int turn = 0; turn < 10'000; ++turn) {
      const std::optional<std::size_t> pending = run(ada.store.pendingCount());
      if (pending == std::optional<std::size_t>(0) && !replayLoop.running()) {
        break;
      }
      if (!loop.advanceToNextTimer()) {
        replayLoop.focus();
        loop.runUntilIdle();
      }
    }
    restarter.join();
    proxy->setOdds({});
    EXPECT_EQ(run(ada.store.pendingCount()), std::optional<std::size_t>(0));

    for (std::string& id : adaIds) {
      if (const auto real = remapped.find(id); real != remapped.end()) {
        id = real->second;
      }
    }
    const auto adaNodes = madeHere(ada, adaProject, adaStart);
    const auto bobNodes = madeHere(bob, bobProject, bobStart);
    expectSameTrees(model, adaNodes, adaIds, bobNodes, bobIds);
    for (const int h : model.alive()) {
      adaSeen[h] = adaNodes.contains(adaIds[h])
                       ? std::optional<std::string>(adaNodes.at(adaIds[h])["updatedAt"])
                       : std::nullopt;
    }
    if (HasFailure()) {
      break;
    }
  }
  EXPECT_GE(ops, 300);
  EXPECT_GT(proxy->droppedBefore + proxy->droppedAfter, 0);
  EXPECT_GT(proxy->failed, 0);
  std::cout << "faults: dropped before " << proxy->droppedBefore << ", after "
            << proxy->droppedAfter << ", 500s " << proxy->failed << ", delayed " << proxy->delayed
            << ", passed " << proxy->passed << "; ops given up " << givenUp << "\n";
}

} // namespace
} // namespace wrendle::client::offline
