// Text statistics for writing goals and the desk's Stats view (`countMetric`,
// `computeTextStats`). Lengths are UTF-16 code units, as the page measures strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrendle::content {

enum class Metric {
  Characters,
  CharactersWithoutSpaces,
  Words,
  Sentences,
  Paragraphs,
  Lines,
  Pages
};

// `characters`, `characters_without_spaces`, ...; nullopt for an unknown name.
std::optional<Metric> metricFromName(std::string_view name) noexcept;

// Whole minutes and remaining seconds; seconds are rounded and never 60.
struct ReadingTime {
  long long minutes = 0;
  int seconds = 0;

  bool operator==(const ReadingTime&) const = default;
};

// "M min" or "M min S sec".
std::string formatReadingTime(const ReadingTime& t);

struct TextStats {
  size_t chars = 0;         // grapheme clusters without CR and LF
  size_t charsNoSpaces = 0; // UTF-16 length without white space
  size_t words = 0;
  size_t sentences = 0;
  size_t paragraphs = 0;
  size_t lines = 0;
  double pages = 0;                       // one decimal, at least 1 when there are words
  double wordsPerSentence = 0;            // one decimal
  ReadingTime average, slow, fast, aloud; // 200, 100, 300 and 130 words a minute
};

// A goal metric of a text, as the navigator's rings count it. `characters` is the UTF-16 length
// with line breaks; a missing text counts as empty; never fails.
double countMetric(std::string_view text, Metric metric);

TextStats computeTextStats(std::string_view text);

// The value a goal reads from TextStats: `characters` from `chars`, unknown metrics from words.
double statsValue(const TextStats& stats, std::string_view metricName);

// The statistics as a JSON object (for the command line and the page).
std::string textStatsToJson(const TextStats& stats);

} // namespace wrendle::content
