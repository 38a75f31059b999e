// The `device` store: the settings kept on this device (theme, interface language, workspace
// layout, writing preferences). The core reads them once at start from the device's records,
// publishes them to every page, keeps them on each change, and shows the window's appearance
// from them (the window's theme and the page's boot snapshot, see ports/window_chrome.hpp).
//
// | field         | type                             | meaning                                 |
// |---------------|----------------------------------|-----------------------------------------|
// | `themeMode`   | "light", "dark", "system"        | default "light"                         |
// | `language`    | "en", "it", "es", "fr", "de",    | the language the author chose; null     |
// |               | or null                          | until one is chosen                     |
// | `layout`      | object                           | the workspace layout record's state     |
// | `preferences` | object                           | the writing preferences record's state  |
//
// `layout` and `preferences` travel as the author's record holds them: the page lays them over
// its defaults field by field (ui/src/views/frame/layout.ts, views/preferences), so a record
// from an older version still yields every field. The core checks only that each is an object.
//
// Records (ports::DeviceRecords), each {"state": <state>, "version": 0}:
//
// | key                              | state                     |
// |----------------------------------|---------------------------|
// | `wrendle:theme:v1`               | {`themeMode`}             |
// | `wrendle:workspace-layout:v3`    | the layout object         |
// | `wrendle:writing-preferences:v1` | the preferences object    |
// | `wrendle-locale`                 | {`language`}              |
//
// Beside them `wrendle.workspace.selection.v1` holds the workspace selection's saved form
// (client/workspace/selection.hpp) as a plain JSON object; an unreadable one reads as none.
//
// A record that is not JSON of that form, or whose state is not what its key holds, is read as
// the defaults with a Warn line naming the key; the next change rewrites it.
//
// | intent                   | arguments                 | answer |
// |--------------------------|---------------------------|--------|
// | `device.set_theme`       | {`themeMode`}             | null   |
// | `device.set_language`    | {`language`}              | null   |
// | `device.set_layout`      | {`layout`: object}        | null   |
// | `device.set_preferences` | {`preferences`: object}   | null   |
//
// Each intent publishes the change at once and keeps it on the device behind the writes before
// it; a failed write leaves a Warn line (the setting holds for this launch).
#pragma once

#include "base/runtime/scope.hpp"
#include "client/ports/device_records.hpp"
#include "client/ports/window_chrome.hpp"
#include "client/store/intent.hpp"
#include "client/store/store.hpp"

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client {
struct Generation;
} // namespace wrendle::client

namespace wrendle::client::frame {

inline constexpr std::string_view kDeviceStore = "device";

inline constexpr std::string_view kThemeKey = "wrendle:theme:v1";
inline constexpr std::string_view kLayoutKey = "wrendle:workspace-layout:v3";
inline constexpr std::string_view kPreferencesKey = "wrendle:writing-preferences:v1";
inline constexpr std::string_view kLanguageKey = "wrendle-locale";
// The workspace selection, as its own JSON object (not a {state, version} record).
inline constexpr std::string_view kSelectionKey = "wrendle.workspace.selection.v1";

// A layout or preferences object larger than this is refused: the real ones are a few hundred
// bytes, and every page load carries them in its boot snapshot.
inline constexpr std::size_t kMaxRecordStateBytes = 16 * 1024;

struct DeviceSettings {
  std::string themeMode = "light";
  std::optional<std::string> language;
  nlohmann::json layout = nlohmann::json::object();
  nlohmann::json preferences = nlohmann::json::object();
  bool operator==(const DeviceSettings&) const = default;
};
nlohmann::json toJson(const DeviceSettings& settings);

bool isThemeMode(std::string_view value);
bool isLanguage(std::string_view value);

// The records laid over the defaults, with a Warn line for each record read as the defaults.
DeviceSettings readDeviceSettings(const std::map<std::string, std::string>& records);

// The device-level part: owned by the core, it outlives page loads.
class DeviceSettingsFeature {
public:
  // Reads the records and shows the window's appearance from them. The ports outlive the
  // feature.
  DeviceSettingsFeature(ports::DeviceRecords& records, ports::WindowChrome& chrome);

  const DeviceSettings& settings() const { return settings_; }
  // The workspace selection as kept at the last change (null when none or unreadable).
  const nlohmann::json& savedSelection() const { return savedSelection_; }
  // Keeps the selection's saved form (in the background, behind the writes before it).
  void keepSelection(nlohmann::json saved);
  // Makes `next` the settings: writes the records whose state changed (in the background, in
  // call order) and shows the new appearance.
  void change(DeviceSettings next);

private:
  static runtime::Task<void> keep(ports::DeviceRecords* records, std::string key, std::string text);

  ports::DeviceRecords& records_;
  ports::WindowChrome& chrome_;
  DeviceSettings settings_;
  nlohmann::json savedSelection_;
  runtime::TaskScope tasks_{"device-records"};
};

// One generation's `device` store.
class DeviceStore {
public:
  DeviceStore(ui::PageStream& stream, DeviceSettingsFeature& feature);

  const DeviceSettings& state() const { return store_.state(); }
  // Publishes `next` and hands it to the feature to keep.
  void change(DeviceSettings next);

private:
  DeviceSettingsFeature& feature_;
  store::Store<DeviceSettings> store_;
};

// Registers the `device.*` intents for a generation with a DeviceStore member named `device`.
void addDeviceIntents(store::IntentTable<Generation>& intents);

} // namespace wrendle::client::frame
