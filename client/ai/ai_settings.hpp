// The author's AI settings on this device, as a value, and the rules over it: which provider is
// active, the key and model per provider, the research provider, and what travels with a
// request. The device-level feature that loads and keeps them is in ai_store.hpp.
//
// | field                    | default  | meaning                                           |
// |--------------------------|----------|---------------------------------------------------|
// | `activeProvider`         | `gemini` | a catalogue provider code                         |
// | `keys`                   | empty    | provider → API key (secret)                       |
// | `models`                 | empty    | provider → model; absent: the provider's default  |
// | `reasoningEfforts`       | empty    | provider → effort; absent: `default`              |
// | `contextLevel`           | `medium` | `low`, `medium`, `high` (another stored value is  |
// |                          |          | kept; the page shows it as the first level)       |
// | `useWrendleRouter`       | true     | the service may choose the context itself         |
// | `activeResearchProvider` | `none`   | `none` or a research provider code                |
// | `researchKeys`           | empty    | research provider → API key (secret)              |
//
// A key is "set" when it holds something besides white space; a blank key counts as none
// everywhere, and setting one removes the entry.
//
// Where it lives: the device record `wrendle-ai-settings` is {"state": <the fields above without
// the two key maps>, "version": 0}; the key maps are one credential entry (kKeysAccount) holding
// {"keys": {…}, "researchKeys": {…}}. A record that is not of that form reads as the defaults;
// a field of the wrong type, or a provider code the catalogue does not know, reads as its
// default. Key maps found in the record (an older form) are read and moved by the feature.
//
// The active provider follows the keys: whenever the keys or the active provider change, if some
// provider has a key and the active one has none, the first provider with a key (catalogue
// order) becomes active.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client::ai {

inline constexpr std::string_view kSettingsKey = "wrendle-ai-settings";
inline constexpr std::string_view kOwnerKey = "wrendle-ai-owner";
// The credential store's account of the two key maps (apart from the session's accounts,
// which are instance names).
inline constexpr std::string_view kKeysAccount = "ai-keys";
// A key longer than this is refused: real ones are under 200 characters.
inline constexpr std::size_t kMaxKeyBytes = 4096;

using CodeMap = std::map<std::string, std::string>;

struct AiSettings {
  std::string activeProvider = "gemini";
  CodeMap keys;
  CodeMap models;
  CodeMap reasoningEfforts;
  std::string contextLevel = "medium";
  bool useWrendleRouter = true;
  std::string activeResearchProvider = "none";
  CodeMap researchKeys;
  bool operator==(const AiSettings&) const = default;
};

// The subset that follows the author across machines. Absent fields change nothing.
struct AiPreferences {
  std::optional<std::string> activeProvider;
  CodeMap models;
  CodeMap reasoningEfforts;
  std::optional<std::string> activeResearchProvider;
  std::optional<std::string> contextLevel;
  std::optional<bool> useWrendleRouter;

  // Types are checked (Invalid with the field's name); a provider, research provider, level or
  // effort this version does not know is left out, so preferences kept by a newer version
  // still apply what this one understands.
  static Result<AiPreferences> fromJson(const nlohmann::json& json);
};

// What travels as `config` with a request made on the author's own provider account.
struct ProviderConfig {
  std::string provider;
  std::string apiKey; // trimmed
  std::string model;  // chosen, or the provider's default
  std::string reasoningEffort;
  bool operator==(const ProviderConfig&) const = default;
};
nlohmann::json toJson(const ProviderConfig& config);

// What travels as `researchConfig` (and as `config` of research requests).
struct ResearchConfig {
  std::string provider;
  std::string apiKey; // trimmed
  bool operator==(const ResearchConfig&) const = default;
};
nlohmann::json toJson(const ResearchConfig& config);

std::string_view trimmed(std::string_view text);
// Whether `keys` holds a non-blank key for `code`.
bool hasKey(const CodeMap& keys, std::string_view code);
// Sets or (when blank) removes a key.
void putKey(CodeMap& keys, const std::string& code, std::string text);

// The active provider follows the keys (rule above).
void followKeys(AiSettings& settings);
// Replaces the given scalar fields, merges the two maps entry by entry, never touches keys;
// then the active provider follows the keys.
void applyPreferences(AiSettings& settings, const AiPreferences& preferences);
// The chosen model of `provider`, or its default.
std::string modelOf(const AiSettings& settings, std::string_view provider);

// The active provider's config; nullopt when its key is blank. The reasoning effort is the
// chosen one only where the model offers it, `default` otherwise.
std::optional<ProviderConfig> getActiveConfig(const AiSettings& settings);
// The research provider's config; nullopt for `none` or a blank key.
std::optional<ResearchConfig> getActiveResearchConfig(const AiSettings& settings);

// The device record's text: the settings without their keys.
std::string recordText(const AiSettings& settings);
// The settings a record's text holds, key maps of an older record included (`heldKeys`: the
// record has key maps to move); nullopt when the text is not a record.
struct StoredRecord {
  AiSettings settings;
  bool heldKeys = false;
};
std::optional<StoredRecord> readRecord(std::string_view text);
// The credential entry's text for the key maps, and back (false: not an entry of that form).
std::string keysSecret(const AiSettings& settings);
bool readKeysSecret(std::string_view text, CodeMap& keys, CodeMap& researchKeys);

} // namespace wrendle::client::ai
