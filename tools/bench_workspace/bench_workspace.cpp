// The navigator's rules over a project of 1,000 nodes: reading the project record into the
// index, the middle column's listing, the folder tree, and all of them together as the core
// does after every change (goal: well under one frame, 16 ms, with the offline overlay, which
// is measured on its own). Times are per call.
//   bench_workspace [benchmark flags]
#include "client/workspace/language.hpp"
#include "client/workspace/listing.hpp"
#include "client/workspace/model.hpp"
#include "client/workspace/moves.hpp"

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

using namespace wrendle::client::workspace;
using wrendle::json;

namespace {

constexpr int kNodes = 1000;
constexpr int kTextWords = 180; // about a page of text per document

// The project: a Brief, four system folders with a few profiles, 60 ordinary folders nested up
// to 4 deep (12 parts, 24 chapters, 16 scenes, 8 notes folders), and documents spread over the
// top level and every folder until there are 1,000 nodes.
json makeProject() {
  json docs = json::array();
  std::map<std::string, int> children; // per parent id ("" the top level): the next sortOrder
  auto add = [&](std::string id, const json& parent, bool folder, json role, std::string title,
                 std::string text) {
    int sortOrder = children[parent.is_string() ? parent.get<std::string>() : ""]++;
    docs.push_back({{"id", std::move(id)},
                    {"projectId", "p1"},
                    {"parentId", parent},
                    {"nodeKind", folder ? "folder" : "document"},
                    {"systemRole", std::move(role)},
                    {"title", std::move(title)},
                    {"status", docs.size() % 3 == 0 ? "canon" : "draft"},
                    {"contentJson", "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\"}]}"},
                    {"contentText", std::move(text)},
                    {"sortOrder", sortOrder},
                    {"deletedAt", nullptr},
                    {"createdAt", "2026-03-01T08:00:00.000Z"},
                    {"updatedAt", "2026-03-01T08:00:00.000Z"}});
  };
  std::string text;
  for (int w = 0; w < kTextWords; ++w)
    text += w % 7 == 0 ? "the " : "river ";
  add("brief", nullptr, false, nullptr, "Project Brief", "A city without echoes.");
  for (const char* role : {"characters", "locations", "charter", "sources"}) {
    add(std::string("sys-") + role, nullptr, true, role, role, "");
    for (int i = 0; i < 5; ++i)
      add(std::string("profile-") + role + std::to_string(i), std::string("sys-") + role, false,
          nullptr, "Profile", text);
  }
  std::vector<std::string> folders;
  auto folder = [&](int i, json parent) {
    std::string id = "f" + std::to_string(i);
    add(id, parent, true, nullptr, "Folder " + std::to_string(i), "");
    folders.push_back(id);
  };
  for (int i = 0; i < 12; ++i)
    folder(i, nullptr);
  for (int i = 12; i < 36; ++i)
    folder(i, "f" + std::to_string((i - 12) / 2));
  for (int i = 36; i < 52; ++i)
    folder(i, "f" + std::to_string(12 + (i - 36)));
  for (int i = 52; i < 60; ++i)
    folder(i, "f" + std::to_string(36 + (i - 52)));
  for (int i = 0; static_cast<int>(docs.size()) < kNodes; ++i) {
    json parent = i % 61 == 60 ? json(nullptr) : json(folders[static_cast<std::size_t>(i % 61)]);
    add("d" + std::to_string(i), parent, false, nullptr, "Chapter " + std::to_string(i), text);
  }
  return {{"id", "p1"},
          {"name", "Novel"},
          {"kind", "fiction"},
          {"language", "auto"},
          {"isSample", false},
          {"documents", std::move(docs)},
          {"characters", json::array({1, 2, 3})},
          {"locations", json::array({1})},
          {"charterItems", json::array()},
          {"bibliographyItems", json::array({1, 2})}};
}

const json& project() {
  static const json p = makeProject();
  return p;
}

void BM_Index(benchmark::State& state) {
  for (auto _ : state) {
    ProjectIndex index = indexProject(project());
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond);

void BM_ListingTopLevel(benchmark::State& state) {
  ProjectIndex index = indexProject(project());
  for (auto _ : state)
    benchmark::DoNotOptimize(listing(index, std::nullopt));
}
BENCHMARK(BM_ListingTopLevel)->Unit(benchmark::kMillisecond);

void BM_ListingOfAPart(benchmark::State& state) {
  ProjectIndex index = indexProject(project());
  for (auto _ : state)
    benchmark::DoNotOptimize(listing(index, std::string("f0")));
}
BENCHMARK(BM_ListingOfAPart)->Unit(benchmark::kMillisecond);

void BM_FolderTree(benchmark::State& state) {
  ProjectIndex index = indexProject(project());
  for (auto _ : state) {
    benchmark::DoNotOptimize(folderTree(index));
    benchmark::DoNotOptimize(systemFolders(index));
  }
}
BENCHMARK(BM_FolderTree)->Unit(benchmark::kMillisecond);

// What the navigator recomputes after a change: the index, the Library count, the listing of
// the selected folder (the top level here: the largest) and the tree.
void BM_IndexListingTree(benchmark::State& state) {
  for (auto _ : state) {
    ProjectIndex index = indexProject(project());
    benchmark::DoNotOptimize(topLevelDocumentCount(index));
    benchmark::DoNotOptimize(listing(index, std::nullopt));
    benchmark::DoNotOptimize(folderTree(index));
    benchmark::DoNotOptimize(systemFolders(index));
  }
}
BENCHMARK(BM_IndexListingTree)->Unit(benchmark::kMillisecond);

// A drag of five documents into a folder, written back into the project record.
void BM_OptimisticMove(benchmark::State& state) {
  ProjectIndex index = indexProject(project());
  std::vector<std::string> ids{"d1", "d70", "d140", "d200", "d333"};
  for (auto _ : state) {
    auto moved = optimisticMove(index, ids, MoveTarget::into(std::string("f59")));
    benchmark::DoNotOptimize(withNodes(project(), *moved));
  }
}
BENCHMARK(BM_OptimisticMove)->Unit(benchmark::kMillisecond);

void BM_DetectProjectLanguage(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(detectProjectLanguage(project()));
}
BENCHMARK(BM_DetectProjectLanguage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
