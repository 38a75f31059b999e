// The assistant's text → blocks for an answer of 20 KB: built once as a finished answer, built
// once as the streaming end of it, and the whole stream as the core rebuilds it, one prefix per
// publication (every 40 ms at about 200 bytes a publication: 100 builds). Times are per call.
//   bench_assistant_text [benchmark flags]
#include "client/chat/assistant_text.hpp"

#include <benchmark/benchmark.h>
#include <string>

using wrendle::client::chat::assistantBlocks;

namespace {

constexpr size_t kAnswerBytes = 20 * 1024;
constexpr size_t kBytesPerPublication = 200;

// Headings, paragraphs with marks and links, lists, a code block and a table, repeated.
std::string makeAnswer() {
  const std::string section =
      "## A section of the answer\n\n"
      "The chapter opens with **Mara** at the harbour, where *the ferry* is late again; the "
      "`tide table` says otherwise, and ~~nobody~~ only her brother checks it. See "
      "[the outline](https://example.com/outline) and https://example.com/notes for more.\n\n"
      "- [x] Fix the timeline in chapter 3\n- [ ] Name the ferry\n- Keep the storm offstage\n\n"
      "> She counted them without meaning to, and lost the number somewhere past twenty.\n\n"
      "```python startLine=10\ndef words(text):\n    return len(text.split())\n```\n\n"
      "| Chapter | Words | Status |\n|:--|--:|:-:|\n| One | 3,120 | draft |\n"
      "| Two | 2,870 | canon |\n\n";
  std::string answer;
  while (answer.size() < kAnswerBytes) {
    answer += section;
  }
  answer.resize(kAnswerBytes);
  return answer;
}

const std::string& answer() {
  static const std::string text = makeAnswer();
  return text;
}

void FinishedAnswer(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(assistantBlocks(answer(), false));
  }
}
BENCHMARK(FinishedAnswer)->Unit(benchmark::kMillisecond);

void StreamingEnd(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(assistantBlocks(answer(), true));
  }
}
BENCHMARK(StreamingEnd)->Unit(benchmark::kMillisecond);

void WholeStream(benchmark::State& state) {
  for (auto _ : state) {
    for (size_t n = kBytesPerPublication; n < answer().size(); n += kBytesPerPublication) {
      benchmark::DoNotOptimize(assistantBlocks(std::string_view(answer()).substr(0, n), true));
    }
  }
}
BENCHMARK(WholeStream)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
