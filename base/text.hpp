// Text helpers over UTF-8 (std::string_view in, owned std::string out where bytes change).
// Lengths and cuts count UTF-16 code units where the page does ("the first 300 characters");
// a cut never splits a UTF-8 sequence or a surrogate pair. Invalid UTF-8 is read the way a
// browser's decoder reads it: each maximal invalid subpart is one U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wrendle::text {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view s) noexcept;

// `s` with each maximal invalid subpart replaced by U+FFFD; valid input comes back unchanged.
std::string toValidUtf8(std::string_view s);

// The length of `s` in UTF-16 code units (what a page's `string.length` says).
std::size_t utf16Length(std::string_view s) noexcept;

// The longest prefix of `s` that is at most `maxUnits` UTF-16 code units, ending on a code
// point boundary (a supplementary character, 2 units, is never halved). Answers a view into s.
std::string_view cutUtf16(std::string_view s, std::size_t maxUnits) noexcept;

// Byte offset in `s` of UTF-16 unit offset `units` (clamped to s.size(); a position inside a
// surrogate pair maps to the start of its character).
std::size_t utf16ToByteOffset(std::string_view s, std::size_t units) noexcept;

// ECMAScript WhiteSpace or LineTerminator: TAB VT FF SP U+00A0 U+FEFF, category Zs (U+1680,
// U+2000–U+200A, U+202F, U+205F, U+3000), LF CR U+2028 U+2029. This is `String.prototype.trim`'s
// set.
bool isJsWhiteSpace(char32_t c) noexcept;

// `String.prototype.trim`, `trimStart` and `trimEnd`: views into s.
std::string_view trimJs(std::string_view s) noexcept;
std::string_view trimStartJs(std::string_view s) noexcept;
std::string_view trimEndJs(std::string_view s) noexcept;

// Decodes one code point at s[pos]: answers it and sets `length` to the bytes it used. An
// invalid sequence answers U+FFFD with `length` = its maximal invalid subpart (at least 1).
char32_t decodeUtf8(std::string_view s, std::size_t pos, std::size_t& length) noexcept;

// Appends the UTF-8 encoding of `c` (U+FFFD for surrogates and values past U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

} // namespace wrendle::text
