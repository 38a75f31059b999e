// The process log: levels, module names, sinks. Thread-safe; records go to every sink added.
// Tokens and other secrets are never written here: log their lengths and claims only.
//
// Line format of the text sinks: `2026-12-16T07:36:04.123Z INFO  serve: serving on ...`
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace wrendle::log {

// The numbers are the page's LogRecord levels.
enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

struct Record {
  Level level = Level::Info;
  std::string module;
  std::string message;
  std::chrono::system_clock::time_point time;
};

using Sink = std::function<void(const Record&)>;
using SinkId = int;

// Writes one record to every sink whose minimum level it reaches.
void write(Level level, std::string_view module, std::string_view message);
inline void trace(std::string_view m, std::string_view s) { write(Level::Trace, m, s); }
inline void debug(std::string_view m, std::string_view s) { write(Level::Debug, m, s); }
inline void info(std::string_view m, std::string_view s) { write(Level::Info, m, s); }
inline void warn(std::string_view m, std::string_view s) { write(Level::Warn, m, s); }
inline void error(std::string_view m, std::string_view s) { write(Level::Error, m, s); }

// Adds a sink for records at `minLevel` and above; answers an id for removeSink.
SinkId addSink(Sink sink, Level minLevel = Level::Trace);
void removeSink(SinkId id);

// Standard error, Info and above.
SinkId addStderrSink(Level minLevel = Level::Info);
// Appends to `path` (created 0600 if missing), Debug and above. Fails if it cannot be opened.
Result<SinkId> addFileSink(const std::string& path, Level minLevel = Level::Debug);

// One text line for a record, without the newline.
std::string formatLine(const Record& record);
// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view levelName(Level level);

// Collects records while it lives; for tests.
class CaptureSink {
public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Record> records() const;
  // True when some record has this module and exactly this message.
  bool contains(std::string_view module, std::string_view message) const;

private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  SinkId id_;
};

} // namespace wrendle::log
