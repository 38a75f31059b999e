#include "base/log.hpp"

#include <gtest/gtest.h>

namespace wrendle::log {
namespace {

TEST(Log, FormatsLines) {
  Record r{Level::Info, "serve", "message",
           std::chrono::system_clock::time_point(std::chrono::milliseconds(1797406564123))};
  EXPECT_EQ(formatLine(r), "2026-12-16T07:36:04.123Z INFO  serve: message");
  r.level = Level::Error;
  r.message = "two\nlines";
  EXPECT_EQ(formatLine(r), "2026-12-16T07:36:04.123Z ERROR serve: two\\nlines");
}

TEST(Log, TestSinkCaptures) {
  ScopedTestSink logs;
  info("oauth", "started");
  debug("oauth", "detail");
  ASSERT_EQ(logs->records().size(), 2u);
  EXPECT_TRUE(logs->contains("oauth", "start"));
  EXPECT_EQ(logs->records()[1].level, Level::Debug);
}

} // namespace
} // namespace wrendle::log
