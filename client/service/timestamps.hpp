// Service timestamps: the service sends ISO 8601 text. Workspace and pulse answers are
// converted on arrival: every string anywhere in the answer that matches exactly
//   ^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$
// is a timestamp and is rewritten in one canonical form, UTC with milliseconds
// ("2026-03-01T08:00:00.000Z"), so callers compare and sort them as text. Other strings stay as
// they are, and so does a matching string that names no real instant (month 13).
#pragma once

#include "base/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client::service {

// True when `text` matches the pattern above exactly.
bool isIsoTimestamp(std::string_view text);

// Milliseconds since the epoch of a matching string (fractions beyond milliseconds dropped);
// nullopt when it does not match or names no real instant.
std::optional<std::int64_t> parseIsoTimestamp(std::string_view text);

// The canonical form of an instant: "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string formatIsoTimestamp(std::int64_t epochMillis);

// The answer with every timestamp string rewritten in the canonical form, to any depth.
json convertTimestamps(json answer);

} // namespace wrendle::client::service
