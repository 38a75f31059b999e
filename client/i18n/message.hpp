#pragma once
// Interface texts of the client core travel to the page as message references: the identifier
// of the English text and the values to insert. The page renders them in the active language, so
// a language switch redraws core texts with the rest. A store publishes
// `tr(<English literal>).with("count", n).toJson()`; the English literal is written in ICU
// MessageFormat, as in the page's catalogs.
//
// `tr` computes the identifier at compile time: the first six base64url characters of
// SHA-256(english + U+001F), the same identifiers the page's catalogs are keyed by. Write the
// English text as a literal inside the call: the catalog test finds the messages that way (in
// comments too) and fails when one is missing from any of the five catalogs.
#include "base/json.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::client::i18n {

namespace detail {

constexpr std::array<std::uint32_t, 64> kRounds = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// SHA-256 of `text` followed by one 0x1F byte; only the first five bytes of the digest are
// needed for six base64url characters, but the whole digest is computed.
constexpr std::array<std::uint8_t, 32> digestWithSeparator(std::string_view text) {
  const std::size_t length = text.size() + 1;
  const std::size_t blocks = (length + 9 + 63) / 64;
  auto byteAt = [&](std::size_t i) -> std::uint8_t {
    if (i < text.size()) {
      return static_cast<std::uint8_t>(text[i]);
    }
    if (i == text.size()) {
      return 0x1f;
    }
    if (i == length) {
      return 0x80;
    }
    const std::size_t end = blocks * 64;
    if (i >= end - 8) {
      const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
      return static_cast<std::uint8_t>(bits >> (8 * (end - 1 - i)));
    }
    return 0;
  };
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (std::size_t block = 0; block < blocks; ++block) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      const std::size_t at = block * 64 + i * 4;
      w[i] = std::uint32_t{byteAt(at)} << 24 | std::uint32_t{byteAt(at + 1)} << 16 |
             std::uint32_t{byteAt(at + 2)} << 8 | std::uint32_t{byteAt(at + 3)};
    }
    for (std::size_t i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    auto [a, b, c, d, e, f, g, hh] = h;
    for (std::size_t i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRounds[i] + w[i];
      const std::uint32_t t2 =
          (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, hh};
    for (std::size_t i = 0; i < 8; ++i) {
      h[i] += add[i];
    }
  }
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i) {
    out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  }
  return out;
}

} // namespace detail

// Six base64url characters.
using MessageId = std::array<char, 6>;

constexpr MessageId messageId(std::string_view english) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const auto digest = detail::digestWithSeparator(english);
  // 36 bits from the first five bytes.
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    bits = bits << 8 | digest[i];
  }
  MessageId id{};
  for (std::size_t i = 0; i < 6; ++i) {
    id[i] = alphabet[(bits >> (40 - 6 * (i + 1))) & 63];
  }
  return id;
}

// A message for the page: the identifier and the values to insert. Published as
// {"id": "…", "values": {…}}, which the page's <Trans message> renders.
class Message {
public:
  constexpr explicit Message(MessageId id) : id_(id) {}

  std::string_view id() const { return {id_.data(), id_.size()}; }

  Message&& with(std::string name, json value) && {
    values_.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }

  json toJson() const {
    json values = json::object();
    for (const auto& [name, value] : values_) {
      values[name] = value;
    }
    return json{{"id", std::string(id())}, {"values", std::move(values)}};
  }

  friend bool operator==(const Message&, const Message&) = default;

private:
  MessageId id_;
  std::vector<std::pair<std::string, json>> values_;
};

// An English message text, hashed while compiling: only a constant converts to it.
struct English {
  consteval English(const char* text) : id(messageId(text)) {} // NOLINT: implicit on purpose
  MessageId id;
};

// tr(english): the message of an English text, its identifier computed while compiling.
inline Message tr(English english) {
  return Message(english.id);
}

} // namespace wrendle::client::i18n
