// DeviceRecords: the small settings records kept on this device (theme, writing preferences,
// workspace layout, language), each the JSON text of {"state": …, "version": 0} under a fixed
// key. The shell keeps them in the data directory, so they outlive the asset server's port (a
// page's own storage belongs to its origin, which changes with the port).
//
//   Result<std::map<std::string, std::string>> all = records.readAll();   // once, at start
//   Result<void> kept = co_await records.write("wrendle:theme:v1", text);
//
// readAll runs on the loop: the records are a few kilobytes, read once before the first page.
// Writes take effect in call order and, once called, happen. Failures are ErrorKind::Io with
// the store's description. Call on the core's loop thread; tasks resume there.
#pragma once

#include "base/result.hpp"
#include "base/runtime/task.hpp"

#include <map>
#include <string>
#include <utility>

namespace wrendle::client::ports {

class DeviceRecords {
public:
  virtual ~DeviceRecords() = default;

  // Every record present, key → text.
  Result<std::map<std::string, std::string>> readAll() { return readAllImpl(); }
  // Creates or replaces the record under `key`.
  runtime::Task<void> write(std::string key, std::string text) {
    return writeImpl(std::move(key), std::move(text));
  }

private:
  virtual Result<std::map<std::string, std::string>> readAllImpl() = 0;
  virtual runtime::Task<void> writeImpl(std::string key, std::string text) = 0;
};

} // namespace wrendle::client::ports
