// Import benchmark: DOCX → document (with the JSON the import answers) and a folder ZIP →
// import plan, over the files named on the command line (.docx or .zip).
//   bench_manuscript_import [benchmark flags] FILE…
#include "content/tree_json.hpp"
#include "manuscript/import/convert_docx.hpp"
#include "manuscript/import/import_plan.hpp"

#include <benchmark/benchmark.h>
#include <fstream>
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
