#include "content/counting.hpp"
#include "content/fixtures.hpp"
#include "content/text_stats.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wrendle::content {
namespace {

// The same vectors run in the page against Intl.Segmenter.
TEST(Counting, SharedVectors) {
  std::ifstream in(testing::testdataPath("counting.json"));
  auto rows = nlohmann::json::parse(in);
  ASSERT_GT(rows.size(), 10u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row["label"].get<std::string>());
    TextCounts c = countText(row["text"].get<std::string>());
    EXPECT_EQ(c.words, row["words"].get<size_t>());
    EXPECT_EQ(c.characters, row["chars"].get<size_t>());
  }
}

std::string words(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += i ? " w" : "w";
  }
  return s;
}

TEST(TextStats, Metrics) {
  struct Row {
    std::string text;
    Metric metric;
    double expected;
    const char* label;
  } rows[] = {
      {"", Metric::Pages, 0, "empty text has 0 pages"},
      {"  \n ", Metric::Characters, 0, "blank text counts 0 characters"},
      {words(249), Metric::Pages, 1, "249 words are 1 page"},
      {words(374), Metric::Pages, 1.5, "374 words are 1.5 pages"},
      {words(1), Metric::Pages, 1, "one word is at least a page"},
      {words(3000), Metric::Pages, 12, "3000 words"},
      {"a\nb", Metric::Characters, 3, "ring counts the line break"},
      {"a \U0001F600\tb", Metric::Characters, 6, "UTF-16 length: emoji counts 2"},
      {"a \U0001F600\tb\u00a0c", Metric::CharactersWithoutSpaces, 5, "without white space"},
      {"  one  two\n\tthree ", Metric::Words, 3, "white-space separated pieces"},
      {"Wait... Really?!", Metric::Sentences, 2, "runs of . ! ? count once"},
      {"Yes\u2026 no.", Metric::Sentences, 2, "ellipsis character"},
      {"no punctuation", Metric::Sentences, 0, "no terminal punctuation"},
      {"one\n\n\n\ntwo\n \nstill two\n\n  \n\nthree", Metric::Paragraphs, 3,
       "runs of two or more line feeds separate, blank pieces do not count"},
      {"a\n\n b\n   \nc", Metric::Lines, 3, "non-blank lines"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_DOUBLE_EQ(countMetric(row.text, row.metric), row.expected);
  }
}

TEST(TextStats, Summary) {
  TextStats s = computeTextStats("Wait... Really?! Yes.\r\nNext line here");
  EXPECT_EQ(s.chars, 35u) << "graphemes without CR and LF";
  EXPECT_EQ(s.charsNoSpaces, 31u);
  EXPECT_EQ(s.words, 6u);
  EXPECT_EQ(s.sentences, 3u);
  EXPECT_DOUBLE_EQ(s.wordsPerSentence, 2);
  EXPECT_EQ(s.paragraphs, 1u);
  EXPECT_EQ(s.lines, 2u);
  EXPECT_DOUBLE_EQ(s.pages, 1);

  TextStats none = computeTextStats("no punctuation here");
  EXPECT_EQ(none.sentences, 0u);
  EXPECT_DOUBLE_EQ(none.wordsPerSentence, 0);
  EXPECT_DOUBLE_EQ(computeTextStats("a b c. d e f g.").wordsPerSentence, 3.5);
  EXPECT_DOUBLE_EQ(computeTextStats("a b. c.").wordsPerSentence, 1.5);

  TextStats blank = computeTextStats(" \n ");
  EXPECT_EQ(blank.words, 0u);
  EXPECT_EQ(blank.lines, 0u);
  EXPECT_EQ(blank.chars, 2u) << "two blanks, the line feed removed";
}

TEST(TextStats, ReadingTimes) {
  struct Row {
    size_t words;
    ReadingTime average, slow, fast, aloud;
    const char* label;
  } rows[] = {
      {0, {0, 0}, {0, 0}, {0, 0}, {0, 0}, "no words"},
      {119, {0, 36}, {1, 11}, {0, 24}, {0, 55}, "0.595 minutes is 0 min 36 sec"},
      {200, {1, 0}, {2, 0}, {0, 40}, {1, 32}, "whole minute"},
      {1999, {10, 0}, {19, 59}, {6, 40}, {15, 23}, "seconds round to 60 and carry"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TextStats s = computeTextStats(words(row.words));
    EXPECT_EQ(s.average, row.average);
    EXPECT_EQ(s.slow, row.slow);
    EXPECT_EQ(s.fast, row.fast);
    EXPECT_EQ(s.aloud, row.aloud);
  }
  EXPECT_EQ(formatReadingTime({0, 36}), "0 min 36 sec");
  EXPECT_EQ(formatReadingTime({3, 0}), "3 min");
  EXPECT_EQ(statsValue(computeTextStats("a\nb"), "characters"), 2);
  EXPECT_EQ(statsValue(computeTextStats("a b c"), "unknown"), 3);
}

} // namespace
} // namespace wrendle::content
