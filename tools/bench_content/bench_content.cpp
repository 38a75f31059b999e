// Native side of the content benchmark: conversions with their JSON text in and out, and
// counting, over the generated novels given on the command line.
//   bench_content [benchmark flags] novel-a.json [novel-b.json ...]
#include "content/counting.hpp"
#include "content/markdown.hpp"
#include "content/plain_text.hpp"
#include "content/text_stats.hpp"
#include "content/tree_json.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace wrendle::content;

namespace {

struct Input {
  std::string label; // size in MB of the JSON text
  std::string json, markdown, text;
};

std::vector<Input>& inputs() {
  static std::vector<Input> all;
  return all;
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "bench_content: cannot read " << argv[i] << "\n";
      return 1;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    Input input;
    input.json = buf.str();
    auto doc = documentFromJson(input.json);
    if (!doc) {
      std::cerr << "bench_content: " << argv[i] << ": " << doc.error().message << "\n";
      return 1;
    }
    input.markdown = documentToMarkdown(*doc);
    input.text = contentText(*doc);
    char label[32];
    std::snprintf(label, sizeof label, "%.2fMB", static_cast<double>(input.json.size()) / 1e6);
    input.label = label;
    inputs().push_back(std::move(input));
  }
  if (inputs().empty()) {
    std::cerr << "usage: bench_content [benchmark flags] novel.json...\n";
    return 2;
  }
  for (const Input& input : inputs()) {
    const Input* p = &input;
    benchmark::RegisterBenchmark(("tree_to_markdown/" + p->label).c_str(), [p](benchmark::State&
                                                                                   state) {
      for (auto _ : state) {
        auto doc = documentFromJson(p->json);
        std::string md = documentToMarkdown(*doc);
        benchmark::DoNotOptimize(md.data());
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p->json.size()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("markdown_to_tree/" + p->label).c_str(), [p](benchmark::State&
                                                                                   state) {
      for (auto _ : state) {
        std::string json = documentToJson(markdownToDocument(p->markdown));
        benchmark::DoNotOptimize(json.data());
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p->markdown.size()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("count_words_and_characters/" + p->label).c_str(),
                                 [p](benchmark::State& state) {
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(countText(p->text));
                                   }
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("text_stats/" + p->label).c_str(), [p](benchmark::State& state) {
      for (auto _ : state) {
        benchmark::DoNotOptimize(computeTextStats(p->text));
      }
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
