// The process log: one line per record, written to pluggable sinks, safe from any thread.
//
//   log::info("serve", "listening on 127.0.0.1:5274");
//   → 2026-12-16T07:36:04.123Z INFO  serve: listening on 127.0.0.1:5274
//
// Module names are short lower-case words naming the concern: serve, oauth, webview, runtime,
// session, store... Messages are one line (newlines are written as "\n"); invalid UTF-8 is
// replaced. Secrets (tokens, keys) never go into a message.
//
// At start-up the log writes Info and above to stderr. The shell adds a FileSink at
// $XDG_STATE_HOME/wrendle/wrendle.log; tests capture records with a TestSink.
#pragma once

#include "base/result.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::log {

enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
const char* levelName(Level level) noexcept;

struct Record {
  Level level = Level::Info;
  std::string module;
  std::string message; // valid UTF-8, as given (newlines are escaped only in the line)
  std::chrono::system_clock::time_point time;
};

// `2026-12-16T07:36:04.123Z INFO  serve: message`: UTC, milliseconds, level padded to 5.
std::string formatLine(const Record& record);

// Where records go. write() is called under the log's lock, one record at a time.
class Sink {
public:
  virtual ~Sink() = default;
  virtual void write(const Record& record, std::string_view line) = 0;
};

// Appends lines to a file, flushing each one (a crash loses nothing already logged).
class FileSink final : public Sink {
public:
  // Opens `path` for appending (created 0600), creating missing parent folders. Fails with
  // ErrorKind::Io.
  static Result<std::shared_ptr<FileSink>> open(const std::string& path);
  ~FileSink() override;
  void write(const Record& record, std::string_view line) override;

private:
  explicit FileSink(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

// Writes lines to stderr.
class StderrSink final : public Sink {
public:
  void write(const Record& record, std::string_view line) override;
};

// Keeps records in memory for tests. Thread-safe.
class TestSink final : public Sink {
public:
  void write(const Record& record, std::string_view line) override;
  std::vector<Record> records() const;
  // True when some record of `module` contains `needle` in its message.
  bool contains(std::string_view module, std::string_view needle) const;
  void clear();

private:
  mutable std::mutex mu_;
  std::vector<Record> records_;
};

using SinkId = std::uint64_t;

// Adds a sink that receives records of `minLevel` and above; answers an id for removeSink.
// The log and the caller share the sink (the caller may keep it to read or close it).
SinkId addSink(std::shared_ptr<Sink> sink, Level minLevel = Level::Info);
// Appends to the file at `path` (created with mode 0600), Debug and above by default.
Result<SinkId> addFileSink(const std::string& path, Level minLevel = Level::Debug);
// Removes a sink; false when the id is unknown.
bool removeSink(SinkId id);
// Removes every sink, the start-up stderr sink included.
void removeAllSinks();

// True when some sink takes records of `level` (skip building costly messages otherwise).
bool enabled(Level level) noexcept;

// Writes one record to every sink that takes its level.
void write(Level level, std::string_view module, std::string_view message);

inline void trace(std::string_view module, std::string_view message) {
  write(Level::Trace, module, message);
}
inline void debug(std::string_view module, std::string_view message) {
  write(Level::Debug, module, message);
}
inline void info(std::string_view module, std::string_view message) {
  write(Level::Info, module, message);
}
inline void warn(std::string_view module, std::string_view message) {
  write(Level::Warn, module, message);
}
inline void error(std::string_view module, std::string_view message) {
  write(Level::Error, module, message);
}

// Adds a TestSink (all levels) for its lifetime: `log::ScopedTestSink logs; ... logs->records()`.
class ScopedTestSink {
public:
  explicit ScopedTestSink(Level minLevel = Level::Trace);
  ~ScopedTestSink();
  ScopedTestSink(const ScopedTestSink&) = delete;
  ScopedTestSink& operator=(const ScopedTestSink&) = delete;
  TestSink* operator->() const { return sink_.get(); }
  TestSink& operator*() const { return *sink_; }
  std::vector<Record> records() const { return sink_->records(); }
  bool contains(std::string_view module, std::string_view needle) const {
    return sink_->contains(module, needle);
  }

private:
  std::shared_ptr<TestSink> sink_; // shared with the log while registered
  SinkId id_;
};

} // namespace wrendle::log
