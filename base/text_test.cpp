#include "base/html.hpp"
#include "base/text.hpp"

#include <gtest/gtest.h>
#include <string>

namespace wrendle::text {
namespace {

// U+00E9 é (2 bytes), U+20AC € (3 bytes), U+1F600 😀 (4 bytes, a surrogate pair in UTF-16).
constexpr const char* kE = "\xC3\xA9";
constexpr const char* kEuro = "\xE2\x82\xAC";
constexpr const char* kGrin = "\xF0\x9F\x98\x80";
constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Html, EscapesWhatCouldEndTextOrAQuotedAttribute) {
  EXPECT_EQ(html::escape(R"(<a title='x' href="y">Tom & Jerry</a>)"),
            "&lt;a title=&#39;x&#39; href=&quot;y&quot;&gt;Tom &amp; Jerry&lt;/a&gt;");
  EXPECT_EQ(html::escape("caf\xC3\xA9 \xE2\x80\x94 plain"), "caf\xC3\xA9 \xE2\x80\x94 plain");
}

TEST(Text, Utf16LengthCountsWhatThePageCounts) {
  struct Row {
    std::string text;
    std::size_t units;
    const char* label;
  };
  const Row rows[] = {
      {"", 0, "empty"},
      {"abc", 3, "ascii"},
      {std::string(kE) + kEuro, 2, "two- and three-byte characters"},
      {std::string("a") + kGrin + "b", 4, "supplementary character is two units"},
      {"a\xff"
       "b",
       3, "an invalid byte is one replacement character"},
      {"\xE2\x82", 1, "a truncated sequence is one replacement character"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(utf16Length(row.text), row.units);
  }
}

TEST(Text, CutUtf16NeverSplitsASequenceOrAPair) {
  const std::string s = std::string("ab") + kGrin + kEuro + "c"; // units: a b [😀 😀] € c
  struct Row {
    std::size_t maxUnits;
    std::string expected;
    const char* label;
  };
  const Row rows[] = {
      {0, "", "nothing"},
      {2, "ab", "before the pair"},
      {3, "ab", "inside the pair keeps it whole out"},
      {4, std::string("ab") + kGrin, "after the pair"},
      {5, std::string("ab") + kGrin + kEuro, "after a three-byte character"},
      {6, s, "exactly all"},
      {100, s, "more than all"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(cutUtf16(s, row.maxUnits), row.expected);
    EXPECT_EQ(utf16ToByteOffset(s, row.maxUnits), row.expected.size());
  }
}

TEST(Text, TrimUsesJavaScriptsWhiteSpaceSet) {
  // Every character String.prototype.trim removes.
  const char32_t space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680, 0x2000,
                            0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009,
                            0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  for (char32_t c : space) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_TRUE(isJsWhiteSpace(c));
    std::string padded;
    appendUtf8(padded, c);
    padded += "x y";
    appendUtf8(padded, c);
    EXPECT_EQ(trimJs(padded), "x y");
  }
  // Look-alikes that trim keeps: zero-width space, Mongolian vowel separator, next line,
  // word joiner.
  const char32_t kept[] = {0x200B, 0x180E, 0x85, 0x2060};
  for (char32_t c : kept) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_FALSE(isJsWhiteSpace(c));
    std::string padded;
    appendUtf8(padded, c);
    EXPECT_EQ(trimJs(padded), padded);
  }
  EXPECT_EQ(trimJs(" \t\n "), "");
  EXPECT_EQ(trimStartJs("  a  "), "a  ");
  EXPECT_EQ(trimEndJs("  a  "), "  a");
  EXPECT_EQ(trimEndJs(std::string("a") + kGrin), std::string("a") + kGrin);
  EXPECT_EQ(trimEndJs("a\xA0"), "a\xA0"); // a stray byte is not U+00A0
}

TEST(Text, InvalidUtf8IsReplacedPerMaximalSubpart) {
  struct Row {
    std::string input;
    bool valid;
    std::string replaced;
    const char* label;
  };
  const std::string r = kFffd;
  const Row rows[] = {
      {"plain", true, "plain", "ascii"},
      {std::string(kE) + kEuro + kGrin, true, std::string(kE) + kEuro + kGrin, "valid multibyte"},
      {kFffd, true, kFffd, "a real U+FFFD stays"},
      {"a\x80z", false, "a" + r + "z", "lone continuation byte"},
      {"\xC0\x80", false, r + r, "overlong NUL"},
      {"\xE0\x80\x80", false, r + r + r, "overlong three-byte"},
      {"\xED\xA0\x80", false, r + r + r, "encoded surrogate"},
      {"\xF4\x90\x80\x80", false, r + r + r + r, "past U+10FFFF"},
      {"\xE2\x82", false, r, "truncated at the end"},
      {"\xE2\x82x", false, r + "x", "truncated before ASCII"},
      {"\xF0\x9F\x98", false, r, "truncated four-byte"},
      {"\xFF\xFE", false, r + r, "bytes never used"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(isValidUtf8(row.input), row.valid);
    EXPECT_EQ(toValidUtf8(row.input), row.replaced);
    EXPECT_TRUE(isValidUtf8(toValidUtf8(row.input)));
  }
}

} // namespace
} // namespace wrendle::text
