#include "content/counting.hpp"

#include "base/text.hpp"

#include <memory>
#include <string>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace wrendle::content {
namespace {

// Without a segmenter: runs of letters or digits, joined by ' ’ or - to further runs.
size_t countWordsFallback(std::string_view text) {
  size_t words = 0;
  bool inWord = false;
  bool joiner = false; // the previous character was a joiner inside a word
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t cp = wrendle::text::decodeUtf8(text, i, len);
    bool alnum = u_isalnum(static_cast<UChar32>(cp));
    if (alnum) {
      if (!inWord) {
        ++words;
      }
      inWord = true;
      joiner = false;
    } else if (inWord && !joiner && (cp == '\'' || cp == 0x2019 || cp == '-')) {
      joiner = true;
    } else {
      inWord = false;
      joiner = false;
    }
  }
  return words;
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

} // namespace

namespace {

std::unique_ptr<icu::BreakIterator> makeIterator(bool words) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      words ? icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status)
            : icu::BreakIterator::createCharacterInstance(icu::Locale::getDefault(), status));
  return U_SUCCESS(status) ? std::move(it) : nullptr;
}

// Iterates `it` over UTF-8 text; returns the number of segments `keep` accepts.
template <typename Keep>
size_t countSegments(icu::BreakIterator& it, std::string_view text, Keep keep) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> ut(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  it.setText(ut.get(), status);
  if (U_FAILURE(status)) {
    return 0;
  }
  size_t n = 0;
  for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
    if (keep(it)) {
      ++n;
    }
  }
  return n;
}

} // namespace

size_t countGraphemes(std::string_view text) {
  std::string withoutBreaks;
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    withoutBreaks.reserve(text.size());
    for (char c : text) {
      if (c != '\r' && c != '\n') {
        withoutBreaks += c;
      }
    }
    text = withoutBreaks;
  }
  if (text.empty()) {
    return 0;
  }
  auto it = makeIterator(false);
  if (!it) {
    return wrendle::text::utf16Length(text);
  }
  return countSegments(*it, text, [](icu::BreakIterator&) { return true; });
}

TextCounts countText(std::string_view text) {
  TextCounts counts;
  std::string_view trimmed = wrendle::text::trimJs(text);
  if (trimmed.empty()) {
    return counts;
  }
  counts.characters = countGraphemes(trimmed);
  auto it = makeIterator(true);
  counts.words = it ? countSegments(*it, trimmed,
                                    [](icu::BreakIterator& b) {
                                      return b.getRuleStatus() >= UBRK_WORD_NONE_LIMIT;
                                    })
                    : countWordsFallback(trimmed);
  return counts;
}

} // namespace wrendle::content
