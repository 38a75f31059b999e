// The author's AI settings on this device: loaded at start (the record from the device's
// records, the keys from the credential store), kept on every change, reset when another
// account signs in, and published to the page as the `aiSettings` store, which never holds a
// key: only whether each provider has one.
//
// The `aiSettings` store:
//
// | field                    | type                       | meaning                               |
// |--------------------------|----------------------------|---------------------------------------|
// | `loaded`                 | boolean                    | false until the keys have been read   |
// | `activeProvider`         | provider code              |                                       |
// | `hasKey`                 | {provider: boolean}        | every catalogue provider              |
// | `models`                 | {provider: model}          | chosen models only                    |
// | `reasoningEfforts`       | {provider: effort}         | chosen efforts only                   |
// | `contextLevel`           | string                     | as stored                             |
// | `useWrendleRouter`       | boolean                    |                                       |
// | `activeResearchProvider` | `none` or research code    |                                       |
// | `hasResearchKey`         | {research provider: bool}  | every research provider               |
// | `catalogue`              | object                     | the catalogue (never changes):        |
// |                          |                            | `providers` [{code, name, models:     |
// |                          |                            | [{code, label, reasoning}]}],         |
// |                          |                            | `researchProviders` [{code, name}],   |
// |                          |                            | `reasoningEfforts` and                |
// |                          |                            | `contextLevels` [{value, label,       |
// |                          |                            | description}] (message references)    |
//
// | intent                        | arguments                          | answer |
// |-------------------------------|------------------------------------|--------|
// | `ai.setActiveProvider`        | {`provider`}                       | null   |
// | `ai.setKey`                   | {`provider`, `key`} (blank: none)  | null   |
// | `ai.setModel`                 | {`provider`, `model`} (catalogue)  | null   |
// | `ai.setReasoningEffort`       | {`provider`, `effort`} (`openai`)  | null   |
// | `ai.setContextLevel`          | {`level`}                          | null   |
// | `ai.setUseWrendleRouter`      | {`enabled`}                        | null   |
// | `ai.setActiveResearchProvider`| {`provider`} (`none` or a code)    | null   |
// | `ai.setResearchKey`           | {`provider`, `key`}                | null   |
// | `ai.applyPreferences`         | {`preferences`: AiPreferences}     | null   |
//
// Order at start: the record is read when the feature is built; start() reads the keys (moving
// any found in the record into the credential store, and rewriting the record without them
// once they are kept). Changes that arrive before the keys are read wait for them. The owner
// check runs once the keys are read and the workspace has named its owner: when the marker
// `wrendle-ai-owner` names another account (or none), every setting goes back to its default,
// the keys' entry is cleared and the marker is set. Preferences applied before the check wait
// for it, so an earlier account's choices never mix with the new one's.
//
// Every change keeps what changed at once (the record, the keys' entry), in call order. A key
// that cannot be kept reports "Could not save settings" on the save status; the setting holds
// for this launch. Keys are never logged.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "client/ai/ai_settings.hpp"
#include "client/frame/save_status.hpp"
#include "client/ports/credential_store.hpp"
#include "client/ports/device_records.hpp"
#include "client/store/intent.hpp"
#include "client/store/live_view.hpp"
#include "client/store/store.hpp"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::client {
struct Generation;
} // namespace wrendle::client

namespace wrendle::client::ai {

inline constexpr std::string_view kAiSettingsStore = "aiSettings";

// What the page sees of the settings: no key, only whether there is one.
struct AiSettingsView {
  bool loaded = false;
  std::string activeProvider;
  std::map<std::string, bool> hasKey;
  CodeMap models;
  CodeMap reasoningEfforts;
  std::string contextLevel;
  bool useWrendleRouter = true;
  std::string activeResearchProvider;
  std::map<std::string, bool> hasResearchKey;
  bool operator==(const AiSettingsView&) const = default;
};
nlohmann::json toJson(const AiSettingsView& view);
AiSettingsView viewOf(const AiSettings& settings, bool loaded);

class AiSettingsFeature {
public:
  // Reads the record. The ports outlive the feature.
  AiSettingsFeature(ports::DeviceRecords& records, ports::CredentialStore& credentials,
                    frame::SaveStatusFeature& saveStatus);

  // Reads the keys (in the background).
  void start();
  // The signed-in account, from the workspace answer: runs the owner check.
  void ownerKnown(std::string ownerId);

  bool loaded() const { return loaded_; }
  const AiSettings& settings() const { return settings_; }
  std::optional<ProviderConfig> activeConfig() const { return getActiveConfig(settings_); }
  std::optional<ResearchConfig> activeResearchConfig() const {
    return getActiveResearchConfig(settings_);
  }

  // One field each; the active provider then follows the keys.
  void setActiveProvider(std::string provider);
  void setKey(std::string provider, std::string key);
  void setModel(std::string provider, std::string model);
  void setReasoningEffort(std::string provider, std::string effort);
  void setContextLevel(std::string level);
  void setUseWrendleRouter(bool enabled);
  void setActiveResearchProvider(std::string provider);
  void setResearchKey(std::string provider, std::string key);
  // The synced subset (ai_settings.hpp), once the owner check has run.
  void applyPreferences(AiPreferences preferences);
  // Every field back to its default, the keys' entry cleared.
  void resetForNewUser();

  // The live generation's store connects here.
  store::LiveView<AiSettingsView>& view() { return view_; }

private:
  using Edit = std::function<void(AiSettings&)>;
  static runtime::Task<void> load(AiSettingsFeature* self);
  void change(Edit edit);
  // Makes `next` the settings, keeps what changed and shows it; `clearKeys` clears the keys'
  // entry even when the keys did not change.
  void commit(AiSettings next, bool clearKeys = false);
  void checkOwner();
  // The record's text for `settings` (with the key maps that could not be moved yet).
  std::string recordFor(const AiSettings& settings) const;
  void keepRecord(std::string key, std::string text);
  static runtime::Task<void> keepRecordTask(ports::DeviceRecords* records, std::string key,
                                            std::string text);
  // Writes the keys' entry, or clears it (nullopt).
  static runtime::Task<void> keepKeys(AiSettingsFeature* self, std::optional<std::string> secret);

  ports::DeviceRecords& records_;
  ports::CredentialStore& credentials_;
  frame::SaveStatusFeature& saveStatus_;
  AiSettings settings_;
  bool loaded_ = false;
  struct KeyMaps {
    nlohmann::json keys;
    nlohmann::json researchKeys;
  };
  std::optional<KeyMaps> unmoved_; // key maps found in the record, until they are moved
  std::optional<std::string> marker_;
  std::optional<std::string> ownerId_;
  std::optional<std::string> checkedFor_;
  std::vector<Edit> waitingForKeys_;
  std::vector<AiPreferences> waitingForOwner_;
  store::LiveView<AiSettingsView> view_;
  runtime::TaskScope tasks_{"ai-settings"};
};

// One generation's `aiSettings` store.
class AiSettingsStore {
public:
  AiSettingsStore(ui::PageStream& stream, AiSettingsFeature& feature);
  AiSettingsStore(const AiSettingsStore&) = delete;
  AiSettingsStore& operator=(const AiSettingsStore&) = delete;

  const AiSettingsView& state() const { return store_.state(); }
  AiSettingsFeature& feature() { return feature_; }

private:
  AiSettingsFeature& feature_;
  store::Store<AiSettingsView> store_;
  store::LiveView<AiSettingsView>::Connection live_;
};

// Registers the `ai.*` intents for a generation with an AiSettingsStore member `aiSettings`.
void addAiIntents(store::IntentTable<Generation>& intents);

} // namespace wrendle::client::ai
