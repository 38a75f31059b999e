// Offline store and replay costs on this machine.
//
//   replay       1,000 queued changes (creates, renames, moves, reorders, trashes, and the texts
//                of a tenth of the new documents) replayed to wrendle-service on loopback through
//                the core's loopback test transport (one connection per request, as the tests
//                use); the device store is the in-memory one, so the figure is the replay's own
//                work plus the service's. Reported as changes per second.
//   overlay      applyOverlay over a project of 1,000 nodes (texts of ~2,500 characters) with 60
//                queued changes, the project copied in as the workspace reload hands it over.
//
// Prints p50/p99/mean (milliseconds) or a rate. Run inside tools/test-env.sh.
#include "base/runtime/manual_loop.hpp"
#include "client/offline/overlay.hpp"
#include "client/offline/replay.hpp"
#include "client/offline/tree_ops.hpp"
#include "client/ports/fake_offline_database.hpp"
#include "client/service/operations.hpp"
#include "client/testing/loopback_http.hpp"
#include "service/testing/service_harness.hpp"
#include "tools/bench/report.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace wrendle;
using namespace wrendle::client::offline;
using Clock = std::chrono::steady_clock;

using bench::report;

template <typename T> T must(Result<T> r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "bench_offline: %s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
  return std::move(r).value();
}
void must(Result<void> r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "bench_offline: %s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
}

// 1,000 changes as an author makes them offline: every fifth a create, the others over the
// nodes made so far.
void queueChanges(runtime::ManualLoop& loop, OfflineStore& store, const std::string& project) {
  std::vector<std::string> nodes;
  std::vector<std::string> folders;
  for (int i = 0; i < 1000; ++i) {
    if (i % 5 == 0 || nodes.size() < 2) {
      const bool folder = i % 25 == 0;
      CreateNode create{folder,
                        newTemporaryId(),
                        project,
                        folders.empty() || i % 2 ? std::nullopt
                                                 : std::optional<std::string>(folders.back()),
                        (folder ? "Part " : "Chapter ") + std::to_string(i),
                        store.now()};
      (folder ? folders : nodes).push_back(create.localId);
      must(runtime::runSync(loop, store.recordTreeOp({create})), "queue a create");
      if (!folder && i % 10 == 0) {
        const std::string text(2000, 'w');
        must(runtime::runSync(
                 loop, store.parkSave({create.localId, {{"type", "doc"}}, text, std::nullopt})),
             "park a text");
      }
      continue;
    }
    const std::string& node = nodes[static_cast<std::size_t>(i * 7) % nodes.size()];
    const std::string& other = nodes[static_cast<std::size_t>(i * 3) % nodes.size()];
    TreeOp op;
    switch (i % 5) {
    case 1:
      op = {Rename{node, "Renamed " + std::to_string(i)}};
      break;
    case 2:
      op = {MoveToParent{
          {node}, folders.empty() ? std::nullopt : std::optional<std::string>(folders.front())}};
      break;
    case 3:
      op = {Reorder{{node}, other}};
      if (node == other) {
        op = {Rename{node, "Again " + std::to_string(i)}};
      }
      break;
    default:
      op = {Rename{other, "Later " + std::to_string(i)}};
      break;
    }
    must(runtime::runSync(loop, store.recordTreeOp(op)), "queue a change");
  }
}

json bigProject(int nodes) {
  json documents = json::array();
  for (int i = 0; i < nodes; ++i) {
    const bool folder = i % 20 == 0;
    documents.push_back(
        {{"id", "doc-" + std::to_string(i)},
         {"projectId", "p"},
         {"parentId", folder || i < 20 ? json() : json("doc-" + std::to_string(i / 20 * 20))},
         {"nodeKind", folder ? "folder" : "document"},
         {"title", "Node " + std::to_string(i)},
         {"contentJson", std::string(2500, 'j')},
         {"contentText", std::string(2500, 't')},
         {"sortOrder", i}});
  }
  return json::array({{{"id", "p"}, {"name", "Big"}, {"documents", std::move(documents)}}});
}

} // namespace

int main() {
  const int runs = std::getenv("BENCH_RUNS") ? std::atoi(std::getenv("BENCH_RUNS")) : 50;

  // ---- overlay
  const json projects = bigProject(1000);
  Overlay overlay;
  for (int i = 0; i < 60; ++i) {
    TreeOp op;
    if (i % 3 == 0) {
      op = {CreateNode{false, "local:" + std::to_string(i), "p", "doc-20", "New", "t"}};
      overlay.nodes[op.create()->localId] = syntheticDocument(*op.create(), nullptr);
    } else if (i % 3 == 1) {
      op = {Rename{"doc-" + std::to_string(i * 13 % 1000), "Renamed"}};
    } else {
      op = {MoveToParent{{"doc-" + std::to_string(i * 17 % 1000)}, "doc-40"}};
    }
    overlay.ops.push_back(std::move(op));
  }
  TreeOp trash;
  trash.change = Trash{"doc-980"};
  overlay.ops.push_back(std::move(trash));
  std::vector<double> overlayMs;
  std::vector<double> copyMs;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    json copy = projects;
    const auto t1 = Clock::now();
    Overlaid out = applyOverlay(std::move(copy), overlay);
    const auto t2 = Clock::now();
    if (out.changed.size() != 1) {
      std::fprintf(stderr, "bench_offline: the overlay changed nothing\n");
      return 1;
    }
    copyMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    overlayMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  report("overlay, 1,000-node project, 61 changes", overlayMs);
  report("  (the copy of the project handed over, not counted above)", copyMs);

  // ---- replay
  service::testing::TempDir dir;
  service::SystemClock serviceClock;
  service::testing::RunningService running(dir.path(), serviceClock);
  if (!running.service().addAccount("ada@example.com", "Ada Lovelace", "password-ada")) {
    std::fprintf(stderr, "bench_offline: could not add the account\n");
    return 1;
  }
  auto signer = running.client();
  const service::testing::Tokens tokens =
      must(service::testing::signIn(*signer, "ada@example.com", "password-ada"), "sign in");

  runtime::ManualLoop loop{std::chrono::system_clock::now()};
  client::testing::LoopbackHttp http;
  client::service::ServiceClient api{loop, http, running.origin()};
  const std::string token = tokens.accessToken;
  api.setTokenProvider([token]() -> runtime::Task<std::optional<std::string>> {
    co_return std::optional<std::string>(token);
  });
  client::ports::FakeOfflineDatabase db;
  client::ports::FakeNetworkMonitor network;
  OfflineStore store(loop, db, [] { return std::optional<std::string>("ada"); });
  Replay replay(api, store, network, EditorHooks{});

  const int rounds = std::max(1, runs / 25);
  std::vector<double> perOp;
  for (int round = 0; round < rounds; ++round) {
    const std::string project = must(
        runtime::runSync(loop, client::service::api::createProject(api, "Bench", "fiction", "")),
        "create a project");
    queueChanges(loop, store, project);
    const auto t0 = Clock::now();
    const TreeReplay tree = must(runtime::runSync(loop, replay.replayTreeOps()), "replay");
    const SaveReplay saves = must(runtime::runSync(loop, replay.replayPendingSaves()), "texts");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (tree.sent != 1000 || tree.refused != 0 || saves.interrupted) {
      std::fprintf(stderr, "bench_offline: replay sent %d, refused %d\n", tree.sent, tree.refused);
      return 1;
    }
    std::printf("replay of 1,000 queued changes: %.0f ms, %.0f changes/s (%zu creates given their "
                "real ids)\n",
                ms, 1000.0 / (ms / 1000.0), tree.idMap.size());
    perOp.push_back(ms / 1000.0);
  }
  report("replay, per change", perOp);
  return 0;
}
