// Counting for the status line, the version list and the combined reading view: words by
// Unicode word segmentation and characters as grapheme clusters, both through ICU in the
// default locale (the page counts the same way with Intl.Segmenter over the same ICU).
#pragma once

#include <cstddef>
#include <string_view>

namespace wrendle::content {

struct TextCounts {
  size_t words = 0;      // word-like segments of the trimmed text
  size_t characters = 0; // grapheme clusters of the trimmed text without CR and LF
};

// Counts a UTF-8 text; invalid bytes count as U+FFFD. Never fails: without a segmenter, words
// are runs of letters or digits (joined by an apostrophe, a right single quote or a hyphen) and
// characters the UTF-16 length.
TextCounts countText(std::string_view text);

// Grapheme clusters of the text (untrimmed) after removing every CR and LF.
size_t countGraphemes(std::string_view text);

} // namespace wrendle::content
