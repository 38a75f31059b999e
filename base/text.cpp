#include "base/text.hpp"

namespace wrendle::text {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kInvalid = 0xFFFFFFFF; // decodeOne's answer for a maximal invalid subpart

bool isContinuation(unsigned char b) noexcept {
  return (b & 0xC0) == 0x80;
}
} // namespace

// The decoder follows the WHATWG "UTF-8 decode" steps: the first byte fixes the sequence length
// and the allowed range of the second byte (which rules out overlongs, surrogates and values
// past U+10FFFF); a byte that does not fit ends the invalid subpart without being consumed.
namespace {
char32_t decodeOne(std::string_view s, std::size_t pos, std::size_t& length) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) {
      lower = 0xA0;
    } else if (b0 == 0xED) {
      upper = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) {
      lower = 0x90;
    } else if (b0 == 0xF4) {
      upper = 0x8F;
    }
  } else {
    length = 1;
    return kInvalid;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= s.size()) {
      length = i;
      return kInvalid;
    }
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (b < lower || b > upper) {
      length = i;
      return kInvalid;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  length = i;
  return cp;
}
} // namespace

char32_t decodeUtf8(std::string_view s, std::size_t pos, std::size_t& length) noexcept {
  const char32_t cp = decodeOne(s, pos, length);
  return cp == kInvalid ? kReplacement : cp;
}

void appendUtf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    c = kReplacement;
  }
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isValidUtf8(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      ++pos;
      continue;
    }
    std::size_t len = 0;
    if (decodeOne(s, pos, len) == kInvalid) {
      return false;
    }
    pos += len;
  }
  return true;
}

std::string toValidUtf8(std::string_view s) {
  if (isValidUtf8(s)) {
    return std::string(s);
  }
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t len = 0;
    if (decodeOne(s, pos, len) == kInvalid) {
      appendUtf8(out, kReplacement);
    } else {
      out.append(s.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

std::size_t utf16Length(std::string_view s) noexcept {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t len = 0;
    char32_t cp = decodeUtf8(s, pos, len);
    units += cp >= 0x10000 ? 2 : 1;
    pos += len;
  }
  return units;
}

std::size_t utf16ToByteOffset(std::string_view s, std::size_t units) noexcept {
  std::size_t seen = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t len = 0;
    char32_t cp = decodeUtf8(s, pos, len);
    const std::size_t w = cp >= 0x10000 ? 2 : 1;
    if (seen + w > units) {
      break;
    }
    seen += w;
    pos += len;
  }
  return pos;
}

std::string_view cutUtf16(std::string_view s, std::size_t maxUnits) noexcept {
  return s.substr(0, utf16ToByteOffset(s, maxUnits));
}

bool isJsWhiteSpace(char32_t c) noexcept {
  switch (c) {
  case 0x09:
  case 0x0A:
  case 0x0B:
  case 0x0C:
  case 0x0D:
  case 0x20:
  case 0xA0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
  case 0xFEFF:
    return true;
  default:
    return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimStartJs(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t len = 0;
    char32_t cp = decodeUtf8(s, pos, len);
    if (!isJsWhiteSpace(cp)) {
      break;
    }
    pos += len;
  }
  return s.substr(pos);
}

std::string_view trimEndJs(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point (at most 3 continuation bytes).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && isContinuation(static_cast<unsigned char>(s[start]))) {
      --start;
    }
    std::size_t len = 0;
    char32_t cp = decodeUtf8(s, start, len);
    if (start + len != end || !isJsWhiteSpace(cp)) {
      break;
    }
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trimJs(std::string_view s) noexcept {
  return trimEndJs(trimStartJs(s));
}

} // namespace wrendle::text
