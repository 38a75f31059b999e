#include "content/text_stats.hpp"

#include "base/text.hpp"
#include "content/counting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wrendle::content {
namespace {

constexpr double kWordsPerPage = 250;
constexpr double kWordsPerMinuteAverage = 200;
constexpr double kWordsPerMinuteSlow = 100;
constexpr double kWordsPerMinuteFast = 300;
constexpr double kWordsPerMinuteAloud = 130;

// Math.round(x * 10) / 10, as the page rounds to one decimal.
double roundOneDecimal(double x) {
  return std::floor(x * 10 + 0.5) / 10;
}

bool isSentenceMark(char32_t cp) {
  return cp == '.' || cp == '!' || cp == '?' || cp == 0x2026;
}

size_t units(char32_t cp) {
  return cp >= 0x10000 ? 2 : 1;
}

// The counts every metric shares, in one pass over the text.
struct Basic {
  size_t length = 0;         // UTF-16 units
  size_t lengthNoSpaces = 0; // UTF-16 units that are not white space
  size_t words = 0;
  size_t sentences = 0;
  size_t paragraphs = 0;
  size_t lines = 0;
};

Basic basicCounts(std::string_view text) {
  Basic b;
  bool inWord = false, inSentenceMarks = false;
  bool lineHasText = false, paragraphHasText = false;
  size_t lineFeeds = 0; // consecutive line feeds just seen
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t cp = wrendle::text::decodeUtf8(text, i, len);
    b.length += units(cp);
    bool space = wrendle::text::isJsWhiteSpace(cp);
    if (!space) {
      b.lengthNoSpaces += units(cp);
      if (!inWord) {
        ++b.words;
      }
    }
    inWord = !space;
    bool mark = isSentenceMark(cp);
    if (mark && !inSentenceMarks) {
      ++b.sentences;
    }
    inSentenceMarks = mark;
    if (cp == '\n') {
      if (lineHasText) {
        ++b.lines;
      }
      lineHasText = false;
      if (++lineFeeds == 2 && paragraphHasText) {
        ++b.paragraphs;
        paragraphHasText = false;
      }
    } else {
      lineFeeds = 0;
      if (!space) {
        lineHasText = true;
        paragraphHasText = true;
      }
    }
  }
  if (lineHasText) {
    ++b.lines;
  }
  if (paragraphHasText) {
    ++b.paragraphs;
  }
  return b;
}

double pagesOf(size_t words) {
  return words == 0 ? 0
                    : std::max(1.0, roundOneDecimal(static_cast<double>(words) / kWordsPerPage));
}

ReadingTime readingTime(size_t words, double wordsPerMinute) {
  double minutes = static_cast<double>(words) / wordsPerMinute;
  ReadingTime t;
  t.minutes = static_cast<long long>(std::floor(minutes));
  double seconds = std::floor((minutes - static_cast<double>(t.minutes)) * 60 + 0.5);
  if (seconds >= 60) {
    ++t.minutes;
    seconds = 0;
  }
  t.seconds = static_cast<int>(seconds);
  return t;
}

void appendNumber(std::string& out, double v) {
  char buf[32];
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f", v);
  }
  out += buf;
}

} // namespace

std::optional<Metric> metricFromName(std::string_view name) noexcept {
  if (name == "characters")
    return Metric::Characters;
  if (name == "characters_without_spaces")
    return Metric::CharactersWithoutSpaces;
  if (name == "words")
    return Metric::Words;
  if (name == "sentences")
    return Metric::Sentences;
  if (name == "paragraphs")
    return Metric::Paragraphs;
  if (name == "lines")
    return Metric::Lines;
  if (name == "pages")
    return Metric::Pages;
  return std::nullopt;
}

std::string formatReadingTime(const ReadingTime& t) {
  std::string out = std::to_string(t.minutes) + " min";
  if (t.seconds != 0) {
    out += ' ';
    out += std::to_string(t.seconds);
    out += " sec";
  }
  return out;
}

double countMetric(std::string_view text, Metric metric) {
  if (wrendle::text::trimJs(text).empty()) {
    return 0;
  }
  Basic b = basicCounts(text);
  switch (metric) {
  case Metric::Characters:
    return static_cast<double>(b.length);
  case Metric::CharactersWithoutSpaces:
    return static_cast<double>(b.lengthNoSpaces);
  case Metric::Words:
    return static_cast<double>(b.words);
  case Metric::Sentences:
    return static_cast<double>(b.sentences);
  case Metric::Paragraphs:
    return static_cast<double>(b.paragraphs);
  case Metric::Lines:
    return static_cast<double>(b.lines);
  case Metric::Pages:
    return pagesOf(b.words);
  }
  return 0;
}

TextStats computeTextStats(std::string_view text) {
  TextStats s;
  s.chars = countGraphemes(text);
  if (wrendle::text::trimJs(text).empty()) {
    return s;
  }
  Basic b = basicCounts(text);
  s.charsNoSpaces = b.lengthNoSpaces;
  s.words = b.words;
  s.sentences = b.sentences;
  s.paragraphs = b.paragraphs;
  s.lines = b.lines;
  s.pages = pagesOf(b.words);
  s.wordsPerSentence =
      b.sentences ? roundOneDecimal(static_cast<double>(b.words) / static_cast<double>(b.sentences))
                  : 0;
  s.average = readingTime(b.words, kWordsPerMinuteAverage);
  s.slow = readingTime(b.words, kWordsPerMinuteSlow);
  s.fast = readingTime(b.words, kWordsPerMinuteFast);
  s.aloud = readingTime(b.words, kWordsPerMinuteAloud);
  return s;
}

double statsValue(const TextStats& stats, std::string_view metricName) {
  auto metric = metricFromName(metricName);
  switch (metric.value_or(Metric::Words)) {
  case Metric::Characters:
    return static_cast<double>(stats.chars);
  case Metric::CharactersWithoutSpaces:
    return static_cast<double>(stats.charsNoSpaces);
  case Metric::Words:
    return static_cast<double>(stats.words);
  case Metric::Sentences:
    return static_cast<double>(stats.sentences);
  case Metric::Paragraphs:
    return static_cast<double>(stats.paragraphs);
  case Metric::Lines:
    return static_cast<double>(stats.lines);
  case Metric::Pages:
    return stats.pages;
  }
  return static_cast<double>(stats.words);
}

std::string textStatsToJson(const TextStats& s) {
  std::string out = "{\"chars\":";
  appendNumber(out, static_cast<double>(s.chars));
  out += ",\"charsNoSpaces\":";
  appendNumber(out, static_cast<double>(s.charsNoSpaces));
  out += ",\"words\":";
  appendNumber(out, static_cast<double>(s.words));
  out += ",\"sentences\":";
  appendNumber(out, static_cast<double>(s.sentences));
  out += ",\"paragraphs\":";
  appendNumber(out, static_cast<double>(s.paragraphs));
  out += ",\"lines\":";
  appendNumber(out, static_cast<double>(s.lines));
  out += ",\"pages\":";
  appendNumber(out, s.pages);
  out += ",\"wordsPerSentence\":";
  appendNumber(out, s.wordsPerSentence);
  const std::pair<const char*, const ReadingTime*> times[] = {
      {"slow", &s.slow}, {"average", &s.average}, {"fast", &s.fast}, {"aloud", &s.aloud}};
  out += ",\"readingTime\":{";
  bool first = true;
  for (const auto& [name, t] : times) {
    if (!first) {
      out += ',';
    }
    first = false;
    out += '"';
    out += name;
    out += "\":\"";
    out += formatReadingTime(*t);
    out += '"';
  }
  out += "}}";
  return out;
}

} // namespace wrendle::content
