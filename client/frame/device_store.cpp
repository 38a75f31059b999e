#include "client/frame/device_store.hpp"

#include "base/log.hpp"
#include "client/core.hpp"
#include "client/store/args.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace wrendle::client::frame {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 3> kThemeModes = {"light", "dark", "system"};
constexpr std::array<std::string_view, 5> kLanguages = {"en", "it", "es", "fr", "de"};
constexpr int kRecordVersion = 0;

bool isSmallObject(const json& value) {
  return value.is_object() && value.dump().size() <= kMaxRecordStateBytes;
}

// One record's state: the `state` of {"state": …, "version": 0} when the text has that form
// and the state passes `valid`; nullopt otherwise.
template <typename Valid> std::optional<json> recordState(const std::string& text, Valid valid) {
  json record = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object() || !record.contains("state") || !record["version"].is_number_integer()) {
    return std::nullopt;
  }
  if (!valid(record["state"])) {
    return std::nullopt;
  }
  return record["state"];
}

std::string recordText(json state) {
  return json{{"state", std::move(state)}, {"version", kRecordVersion}}.dump();
}

bool validTheme(const json& state) {
  return state.is_object() && state.contains("themeMode") && state["themeMode"].is_string() &&
         isThemeMode(state["themeMode"].get<std::string>());
}

bool validLanguage(const json& state) {
  return state.is_object() && state.contains("language") && state["language"].is_string() &&
         isLanguage(state["language"].get<std::string>());
}

ports::Appearance appearanceOf(const DeviceSettings& settings) {
  // ASCII only: the text becomes part of a script the shell injects.
  return {settings.themeMode, toJson(settings).dump(-1, ' ', /*ensure_ascii=*/true)};
}

} // namespace

bool isThemeMode(std::string_view value) {
  return std::find(kThemeModes.begin(), kThemeModes.end(), value) != kThemeModes.end();
}

bool isLanguage(std::string_view value) {
  return std::find(kLanguages.begin(), kLanguages.end(), value) != kLanguages.end();
}

json toJson(const DeviceSettings& settings) {
  return {{"themeMode", settings.themeMode},
          {"language", settings.language ? json(*settings.language) : json(nullptr)},
          {"layout", settings.layout},
          {"preferences", settings.preferences}};
}

DeviceSettings readDeviceSettings(const std::map<std::string, std::string>& records) {
  DeviceSettings settings;
  // Each record: its key, what its state must be, and where a valid state goes.
  struct Reader {
    std::string_view key;
    bool (*valid)(const json&);
    void (*apply)(DeviceSettings&, const json&);
  };
  static const Reader kReaders[] = {
      {kThemeKey, validTheme,
       [](DeviceSettings& s, const json& state) { s.themeMode = state["themeMode"]; }},
      {kLanguageKey, validLanguage,
       [](DeviceSettings& s, const json& state) {
         s.language = state["language"].get<std::string>();
       }},
      {kLayoutKey, isSmallObject, [](DeviceSettings& s, const json& state) { s.layout = state; }},
      {kPreferencesKey, isSmallObject,
       [](DeviceSettings& s, const json& state) { s.preferences = state; }},
  };
  for (const Reader& reader : kReaders) {
    auto found = records.find(std::string(reader.key));
    if (found == records.end()) {
      continue;
    }
    if (auto state = recordState(found->second, reader.valid)) {
      reader.apply(settings, *state);
    } else {
      log::warn("device", "the record " + std::string(reader.key) +
                              " is unreadable; using the defaults until it changes");
    }
  }
  return settings;
}

DeviceSettingsFeature::DeviceSettingsFeature(ports::DeviceRecords& records,
                                             ports::WindowChrome& chrome)
    : records_(records), chrome_(chrome) {
  Result<std::map<std::string, std::string>> all = records_.readAll();
  if (all.ok()) {
    settings_ = readDeviceSettings(*all);
    if (const auto saved = all->find(std::string(kSelectionKey)); saved != all->end()) {
      savedSelection_ = json::parse(saved->second, nullptr, false);
      if (savedSelection_.is_discarded() || !savedSelection_.is_object()) {
        savedSelection_ = nullptr;
      }
    }
  } else {
    log::warn("device",
              "the device's records could not be read; using the defaults: " + all.error().message);
  }
  chrome_.show(appearanceOf(settings_));
}

void DeviceSettingsFeature::keepSelection(json saved) {
  if (saved == savedSelection_) {
    return;
  }
  savedSelection_ = std::move(saved);
  tasks_.spawn(keep(&records_, std::string(kSelectionKey), savedSelection_.dump()));
}

void DeviceSettingsFeature::change(DeviceSettings next) {
  if (next == settings_) {
    return;
  }
  DeviceSettings previous = std::exchange(settings_, std::move(next));
  const DeviceSettings& now = settings_;
  if (now.themeMode != previous.themeMode) {
    tasks_.spawn(
        keep(&records_, std::string(kThemeKey), recordText({{"themeMode", now.themeMode}})));
  }
  if (now.language != previous.language && now.language) {
    tasks_.spawn(
        keep(&records_, std::string(kLanguageKey), recordText({{"language", *now.language}})));
  }
  if (now.layout != previous.layout) {
    tasks_.spawn(keep(&records_, std::string(kLayoutKey), recordText(now.layout)));
  }
  if (now.preferences != previous.preferences) {
    tasks_.spawn(keep(&records_, std::string(kPreferencesKey), recordText(now.preferences)));
  }
  chrome_.show(appearanceOf(settings_));
}

runtime::Task<void> DeviceSettingsFeature::keep(ports::DeviceRecords* records, std::string key,
                                                std::string text) {
  Result<void> kept = co_await records->write(key, std::move(text));
  if (!kept.ok()) {
    log::warn("device", "could not keep " + key + " on this device: " + kept.error().message);
  }
}

DeviceStore::DeviceStore(ui::PageStream& stream, DeviceSettingsFeature& feature)
    : feature_(feature), store_(stream, std::string(kDeviceStore), feature.settings()) {}

void DeviceStore::change(DeviceSettings next) {
  store_.publish(next);
  feature_.change(std::move(next));
}

namespace {

struct ThemeArgs {
  std::string themeMode;
  static Result<ThemeArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    ThemeArgs out{in.string("themeMode")};
    Result<ThemeArgs> read = in.finish(std::move(out));
    if (read.ok() && !isThemeMode(read->themeMode)) {
      return Error::invalid("`themeMode` must be light, dark or system");
    }
    return read;
  }
};

struct LanguageArgs {
  std::string language;
  static Result<LanguageArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    LanguageArgs out{in.string("language")};
    Result<LanguageArgs> read = in.finish(std::move(out));
    if (read.ok() && !isLanguage(read->language)) {
      return Error::invalid("`language` must be one of en, it, es, fr, de");
    }
    return read;
  }
};

// {<field>: object} for the layout and the preferences.
template <const std::string_view& Field> struct ObjectArgs {
  json value;
  static Result<ObjectArgs> fromJson(const json& args) {
    const std::string field(Field);
    if (!args.is_object() || !args.contains(field) || !isSmallObject(args[field])) {
      return Error::invalid("`" + field + "` must be an object of at most " +
                            std::to_string(kMaxRecordStateBytes) + " bytes");
    }
    return ObjectArgs{args[field]};
  }
};
constexpr std::string_view kLayoutField = "layout";
constexpr std::string_view kPreferencesField = "preferences";

template <typename Edit> Result<json> changeDevice(Generation& g, Edit edit) {
  DeviceSettings next = g.device.state();
  edit(next);
  g.device.change(std::move(next));
  return json(nullptr);
}

} // namespace

void addDeviceIntents(store::IntentTable<Generation>& intents) {
  intents.add<ThemeArgs>("device.set_theme", [](Generation& g, ThemeArgs args) {
    return changeDevice(g, [&](DeviceSettings& s) { s.themeMode = std::move(args.themeMode); });
  });
  intents.add<LanguageArgs>("device.set_language", [](Generation& g, LanguageArgs args) {
    return changeDevice(g, [&](DeviceSettings& s) { s.language = std::move(args.language); });
  });
  intents.add<ObjectArgs<kLayoutField>>(
      "device.set_layout", [](Generation& g, ObjectArgs<kLayoutField> args) {
        return changeDevice(g, [&](DeviceSettings& s) { s.layout = std::move(args.value); });
      });
  intents.add<ObjectArgs<kPreferencesField>>(
      "device.set_preferences", [](Generation& g, ObjectArgs<kPreferencesField> args) {
        return changeDevice(g, [&](DeviceSettings& s) { s.preferences = std::move(args.value); });
      });
}

} // namespace wrendle::client::frame
