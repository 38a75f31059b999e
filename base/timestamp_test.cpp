#include "base/timestamp.hpp"

#include <gtest/gtest.h>

namespace wrendle {
namespace {

TEST(Timestamp, FormatsMillisecondsExactly) {
  const struct {
    int64_t ms;
    const char* text;
  } rows[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1, "1970-01-01T00:00:00.001Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {1740787200123, "2025-03-01T00:00:00.123Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(formatTimestamp(row.ms), row.text);
    EXPECT_EQ(parseTimestamp(row.text), row.ms);
  }
}

TEST(Timestamp, ParsesOffsetsAndFractions) {
  const struct {
    const char* text;
    int64_t ms;
  } rows[] = {
      {"2025-03-01T01:00:00.123+01:00", 1740787200123},
      {"2025-02-28T19:30:00-04:30", 1740787200000},
      {"2025-03-01T00:00:00.1Z", 1740787200100},
      {"2025-03-01T00:00:00.123999Z", 1740787200123},
      {"2025-03-01T00:00:00Z", 1740787200000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parseTimestamp(row.text), row.ms);
  }
}

TEST(Timestamp, RefusesWhatIsNotATimestamp) {
  for (const char* text :
       {"", "2025-03-01", "2025-03-01T00:00:00", "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z",
        "2025-03-01T24:00:00Z", "2025-03-01T00:00:00.Z", "2025-03-01T00:00:00+0100",
        "2025-03-01T00:00:00Zjunk", "2025-03-01 00:00:00Z", "yesterday"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseTimestamp(text).has_value());
  }
}

} // namespace
} // namespace wrendle
