// Timestamps on the wire: ISO 8601 text, always written as YYYY-MM-DDTHH:MM:SS.mmmZ from integer
// milliseconds, so that a value read back by a client and sent again compares exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle {

constexpr int64_t kMsPerDay = 86'400'000;

// Formats milliseconds since the epoch as "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC).
std::string formatTimestamp(int64_t ms);

// Parses YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM) into milliseconds since the epoch;
// digits past the millisecond are dropped. Anything else, or a field out of range, is nullopt.
std::optional<int64_t> parseTimestamp(std::string_view text);

} // namespace wrendle
