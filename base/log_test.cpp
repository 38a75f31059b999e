#include "base/log.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wrendle::log {
namespace {

TEST(Log, FormatsOneLinePerRecord) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797406564123));
  struct Row {
    Level level;
    std::string module;
    std::string message;
    std::string expected;
  };
  const Row rows[] = {
      {Level::Info, "serve", "message", "2026-12-16T07:36:04.123Z INFO  serve: message"},
      {Level::Error, "oauth", "two\nlines", "2026-12-16T07:36:04.123Z ERROR oauth: two\\nlines"},
      {Level::Trace, "webview", "", "2026-12-16T07:36:04.123Z TRACE webview: "},
      {Level::Warn, "serve", "w", "2026-12-16T07:36:04.123Z WARN  serve: w"},
      {Level::Debug, "serve", "d", "2026-12-16T07:36:04.123Z DEBUG serve: d"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(formatLine({row.level, row.module, row.message, at}), row.expected);
  }
}

TEST(Log, SinksTakeTheirLevelsAndInvalidUtf8IsReplaced) {
  ScopedTestSink all;
  ScopedTestSink warnings(Level::Warn);
  debug("serve", "detail");
  warn("serve", "careful \xff");
  ASSERT_EQ(all.records().size(), 2u);
  ASSERT_EQ(warnings.records().size(), 1u);
  EXPECT_EQ(warnings.records()[0].message, "careful \xEF\xBF\xBD");
  EXPECT_EQ(warnings.records()[0].level, Level::Warn);
  EXPECT_TRUE(all.contains("serve", "detail"));
  EXPECT_FALSE(all.contains("oauth", "detail"));
}

TEST(Log, FileSinkAppendsLinesAndRemovedSinksStop) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("wrendle-log-test-" + std::to_string(::getpid()));
  const auto path = dir / "state" / "wrendle.log";
  auto added = addFileSink(path.string(), Level::Info);
  ASSERT_TRUE(added.ok()) << added.error().message;
  info("serve", "first");
  debug("serve", "below the file's level");
  EXPECT_TRUE(removeSink(*added));
  EXPECT_FALSE(removeSink(*added));
  info("serve", "after removal");

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  EXPECT_NE(content.find(" INFO  serve: first\n"), std::string::npos);
  EXPECT_EQ(content.find("below the file's level"), std::string::npos);
  EXPECT_EQ(content.find("after removal"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove_all(dir);

  auto refused = FileSink::open("/proc/wrendle-cannot-be-here/x.log");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::Io);
}

TEST(Log, ManyThreadsLogWholeRecords) {
  ScopedTestSink logs;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        trace("runtime", "thread " + std::to_string(t) + " record " + std::to_string(i));
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 800u);
  for (const auto& r : records) {
    EXPECT_EQ(r.message.rfind("thread ", 0), 0u);
  }
}

} // namespace
} // namespace wrendle::log
