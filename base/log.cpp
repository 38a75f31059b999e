#include "base/log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace wrendle::log {

namespace {

struct Entry {
  SinkId id;
  Level minLevel;
  Sink sink;
};

struct Registry {
  std::mutex mutex;
  std::vector<Entry> sinks;
  SinkId next = 1;
};

Registry& registry() {
  static auto* r = new Registry();  // never destroyed: threads may log during exit
  return *r;
}

} // namespace

std::string_view levelName(Level level) {
  switch (level) {
  case Level::Trace: return "TRACE";
  case Level::Debug: return "DEBUG";
  case Level::Info: return "INFO";
  case Level::Warn: return "WARN";
  case Level::Error: return "ERROR";
  }
  return "INFO";
}

std::string formatLine(const Record& r) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  std::string line = stamp;
  line += ' ';
  auto name = levelName(r.level);
  line += name;
  line.append(6 - name.size(), ' ');
  line += r.module;
  line += ": ";
  line += r.message;
  return line;
}

void write(Level level, std::string_view module, std::string_view message) {
  Record r{level, std::string(module), std::string(message), std::chrono::system_clock::now()};
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  for (const auto& e : reg.sinks) {
    if (static_cast<int>(level) >= static_cast<int>(e.minLevel)) {
      e.sink(r);
    }
  }
}

SinkId addSink(Sink sink, Level minLevel) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  SinkId id = reg.next++;
  reg.sinks.push_back({id, minLevel, std::move(sink)});
  return id;
}

void removeSink(SinkId id) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  std::erase_if(reg.sinks, [id](const Entry& e) { return e.id == id; });
}

SinkId addStderrSink(Level minLevel) {
  return addSink(
      [](const Record& r) {
        std::string line = formatLine(r) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
      },
      minLevel);
}

Result<SinkId> addFileSink(const std::string& path, Level minLevel) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Error::io("cannot open " + path + ": " + std::strerror(errno));
  }
  // Shared by the sink's copies; the descriptor closes with the last one.
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  return addSink(
      [file](const Record& r) {
        std::string line = formatLine(r) + "\n";
        [[maybe_unused]] auto n = ::write(*file, line.data(), line.size());
      },
      minLevel);
}

CaptureSink::CaptureSink()
    : id_(addSink([this](const Record& r) {
        std::lock_guard lock(mutex_);
        records_.push_back(r);
      })) {}

CaptureSink::~CaptureSink() { removeSink(id_); }

std::vector<Record> CaptureSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool CaptureSink::contains(std::string_view module, std::string_view message) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : records_) {
    if (r.module == module && r.message == message) {
      return true;
    }
  }
  return false;
}

} // namespace wrendle::log
