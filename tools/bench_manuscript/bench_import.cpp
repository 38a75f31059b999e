// Import benchmark: DOCX → document (with the JSON the import answers) and a folder ZIP →
// import plan, over the files named on the command line (.docx or .zip).
//   bench_manuscript_import [benchmark flags] FILE…
// The allocator's thresholds are fixed first. glibc otherwise raises its trim threshold with
// the sizes freed, up to 64 MiB: an input whose working set stays below it is measured on a
// heap kept from one iteration to the next, a larger one (the 4x novel, about 100 MiB) hands
// its pages back at the end of every iteration and faults them in again at the next, five times
// the page faults: a step in the figures (x6.8 for 4x the input) that is not in the work.
#include "content/tree_json.hpp"
#include "manuscript/import/convert_docx.hpp"
#include "manuscript/import/import_plan.hpp"

#include <benchmark/benchmark.h>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>

using namespace wrendle;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void convertDocxFile(benchmark::State& state, const std::string& bytes) {
  size_t footnotes = 0;
  for (auto _ : state) {
    auto doc = manuscript::convertDocx("novel.docx", bytes);
    if (!doc.ok()) {
      state.SkipWithError(doc.error().message.c_str());
      return;
    }
    std::string json = content::documentToJson(doc->content);
    benchmark::DoNotOptimize(json);
    footnotes = 0;
    for (const auto& block : doc->content.content) {
      for (const auto& n : block.content) {
        footnotes += n.type == content::NodeType::FootnoteReference;
      }
    }
  }
  state.counters["footnotes"] = static_cast<double>(footnotes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void planFolderZip(benchmark::State& state, const std::string& bytes) {
  size_t documents = 0;
  for (auto _ : state) {
    auto plan = manuscript::planFolderZipImport(bytes);
    if (!plan.ok()) {
      state.SkipWithError(plan.error().message.c_str());
      return;
    }
    documents = plan->documents.size();
    for (const auto& d : plan->documents) {
      std::string json = content::documentToJson(d.document.content);
      benchmark::DoNotOptimize(json);
    }
  }
  state.counters["documents"] = static_cast<double>(documents);
}

} // namespace

int main(int argc, char** argv) {
  // Setting either threshold turns glibc's adjustment off; 32 MiB is the largest mmap threshold
  // it takes, and no import buffer comes near the trim threshold.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string bytes = readFile(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (path.ends_with(".docx")) {
      benchmark::RegisterBenchmark(("docx/" + name).c_str(), convertDocxFile, bytes)
          ->Unit(benchmark::kMillisecond);
    } else {
      benchmark::RegisterBenchmark(("folder_zip/" + name).c_str(), planFolderZip, bytes)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
