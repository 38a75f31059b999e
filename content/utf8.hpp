// UTF-8 decoding and repair for text that comes from outside (pasted Markdown or HTML).
#pragma once

#include <string>
#include <string_view>

namespace wrendle::content {

// Decodes one code point at `i` and advances `i`; invalid or truncated sequences give U+FFFD
// and advance one byte.
char32_t decodeUtf8(std::string_view text, size_t& i) noexcept;

// The text with every invalid byte sequence replaced by U+FFFD, so trees only ever hold valid
// UTF-8 (their JSON form must read back).
std::string validUtf8(std::string_view text);

} // namespace wrendle::content
