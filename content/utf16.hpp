// Small UTF-8 helpers for lengths and offsets counted in UTF-16 code units, the way the page
// counts string lengths and editor positions.
#pragma once

#include <cstddef>
#include <string_view>

namespace wrendle::content {

// Length of a UTF-8 sequence that starts with this byte (1 for stray continuation bytes).
inline size_t utf8SequenceLength(unsigned char lead) noexcept {
  if (lead < 0xC0) {
    return 1;
  }
  if (lead < 0xE0) {
    return 2;
  }
  if (lead < 0xF0) {
    return 3;
  }
  return 4;
}

// Number of UTF-16 code units of a UTF-8 text: four-byte sequences count two.
inline size_t utf16Length(std::string_view utf8) noexcept {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) {
      units += c >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

// Byte offset in `utf8` of the UTF-16 offset `units`; an offset inside a surrogate pair or past
// the end snaps forward to the next code point boundary (at most the text's size).
inline size_t byteOffsetOfUtf16(std::string_view utf8, size_t units) noexcept {
  size_t i = 0;
  size_t seen = 0;
  while (i < utf8.size() && seen < units) {
    auto c = static_cast<unsigned char>(utf8[i]);
    size_t len = utf8SequenceLength(c);
    seen += c >= 0xF0 ? 2 : 1;
    i += len;
  }
  return i < utf8.size() ? i : utf8.size();
}

} // namespace wrendle::content
