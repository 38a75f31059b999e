// FakeDeviceRecords and FakeWindowChrome: the device's records in a map, and the appearances the
// core showed, for tests. Writes answer at once, in call order; a failure set answers every call.
//
//   FakeDeviceRecords records;
//   records.texts["wrendle:theme:v1"] = R"({"state":{"themeMode":"dark"},"version":0})";
#pragma once

#include "client/ports/device_records.hpp"
#include "client/ports/window_chrome.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::ports {

class FakeDeviceRecords final : public DeviceRecords {
public:
  std::map<std::string, std::string> texts; // key → record text
  std::optional<Error> readError;
  std::optional<Error> writeError;
  std::vector<std::string> writes; // keys written, in call order

private:
  Result<std::map<std::string, std::string>> readAllImpl() override;
  runtime::Task<void> writeImpl(std::string key, std::string text) override;
};

class FakeWindowChrome final : public WindowChrome {
public:
  std::vector<Appearance> shown;
  std::vector<std::vector<std::string>> spelling; // every spellCheck() call, in order

private:
  void showImpl(Appearance appearance) override { shown.push_back(std::move(appearance)); }
  void spellCheckImpl(std::vector<std::string> languages) override {
    spelling.push_back(std::move(languages));
  }
};

} // namespace wrendle::client::ports
