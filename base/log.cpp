#include "base/log.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace wrendle::log {

namespace {

struct SinkEntry {
  SinkId id;
  Level minLevel;
  std::shared_ptr<Sink> sink;
};

// The process-wide log. Leaked on purpose: threads may log during static destruction.
struct Logger {
  std::mutex mu;
  std::vector<SinkEntry> sinks; // guarded by mu
  SinkId nextId = 1;
  std::atomic<int> minLevel{static_cast<int>(Level::Error) + 1}; // lowest level any sink takes

  Logger() {
    sinks.push_back({nextId++, Level::Info, std::make_shared<StderrSink>()});
    recomputeMinLevel();
  }
  void recomputeMinLevel() {
    int lowest = static_cast<int>(Level::Error) + 1;
    for (const auto& e : sinks) {
      lowest = std::min(lowest, static_cast<int>(e.minLevel));
    }
    minLevel.store(lowest);
  }
};

Logger& logger() {
  static Logger* instance = new Logger();
  return *instance;
}

void appendEscaped(std::string& out, std::string_view message) {
  for (char c : message) {
    switch (c) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out.push_back(c);
    }
  }
}

} // namespace

const char* levelName(Level level) noexcept {
  switch (level) {
  case Level::Trace:
    return "TRACE";
  case Level::Debug:
    return "DEBUG";
  case Level::Info:
    return "INFO";
  case Level::Warn:
    return "WARN";
  case Level::Error:
    return "ERROR";
  }
  return "INFO";
}

std::string formatLine(const Record& record) {
  using namespace std::chrono;
  const auto sinceEpoch = record.time.time_since_epoch();
  auto secs = duration_cast<seconds>(sinceEpoch);
  auto millis = duration_cast<milliseconds>(sinceEpoch - secs).count();
  if (millis < 0) { // before 1970: borrow a second so the milliseconds stay positive
    secs -= seconds(1);
    millis += 1000;
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis));
  char level[8];
  std::snprintf(level, sizeof level, "%-5s", levelName(record.level));
  std::string line;
  line.reserve(40 + record.module.size() + record.message.size());
  line += stamp;
  line += ' ';
  line += level;
  line += ' ';
  line += record.module;
  line += ": ";
  appendEscaped(line, record.message);
  return line;
}

Result<std::shared_ptr<FileSink>> FileSink::open(const std::string& path) {
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      return Error::io("cannot create the log folder " + parent.string() + ": " + ec.message());
    }
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "a");
  if (f == nullptr) {
    const int err = errno;
    if (fd >= 0) {
      ::close(fd);
    }
    return Error::io("cannot open the log file " + path + ": " + std::strerror(err));
  }
  return std::shared_ptr<FileSink>(new FileSink(f));
}

FileSink::~FileSink() {
  std::fclose(file_);
}

void FileSink::write(const Record&, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void StderrSink::write(const Record&, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

void TestSink::write(const Record& record, std::string_view) {
  std::lock_guard lock(mu_);
  records_.push_back(record);
}

std::vector<Record> TestSink::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

bool TestSink::contains(std::string_view module, std::string_view needle) const {
  std::lock_guard lock(mu_);
  for (const auto& r : records_) {
    if (r.module == module && r.message.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void TestSink::clear() {
  std::lock_guard lock(mu_);
  records_.clear();
}

SinkId addSink(std::shared_ptr<Sink> sink, Level minLevel) {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  const SinkId id = l.nextId++;
  l.sinks.push_back({id, minLevel, std::move(sink)});
  l.recomputeMinLevel();
  return id;
}

Result<SinkId> addFileSink(const std::string& path, Level minLevel) {
  auto file = FileSink::open(path);
  if (!file) {
    return std::move(file).error();
  }
  return addSink(std::move(*file), minLevel);
}

bool removeSink(SinkId id) {
  std::shared_ptr<Sink> removed; // destroyed outside the lock
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  for (auto it = l.sinks.begin(); it != l.sinks.end(); ++it) {
    if (it->id == id) {
      removed = std::move(it->sink);
      l.sinks.erase(it);
      l.recomputeMinLevel();
      return true;
    }
  }
  return false;
}

void removeAllSinks() {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.sinks.clear();
  l.recomputeMinLevel();
}

bool enabled(Level level) noexcept {
  return static_cast<int>(level) >= logger().minLevel.load();
}

void write(Level level, std::string_view module, std::string_view message) {
  if (!enabled(level)) {
    return;
  }
  Record record{level, std::string(module), text::toValidUtf8(message),
                std::chrono::system_clock::now()};
  const std::string line = formatLine(record);
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  for (const auto& e : l.sinks) {
    if (level >= e.minLevel) {
      e.sink->write(record, line);
    }
  }
}

ScopedTestSink::ScopedTestSink(Level minLevel)
    : sink_(std::make_shared<TestSink>()), id_(addSink(sink_, minLevel)) {}

ScopedTestSink::~ScopedTestSink() {
  removeSink(id_);
}

} // namespace wrendle::log
