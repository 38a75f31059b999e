#include "client/ai/ai_settings.hpp"

#include "client/ai/catalogue.hpp"

#include <utility>

namespace wrendle::client::ai {

using nlohmann::json;

namespace {

constexpr int kRecordVersion = 0;

json mapJson(const CodeMap& map) {
  json out = json::object();
  for (const auto& [code, value] : map) {
    out[code] = value;
  }
  return out;
}

// The string members of an object; nullopt when `value` is not an object of strings.
std::optional<CodeMap> stringMap(const json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  CodeMap out;
  for (const auto& [code, entry] : value.items()) {
    if (!entry.is_string()) {
      return std::nullopt;
    }
    out[code] = entry.get<std::string>();
  }
  return out;
}

// Keeps only the entries whose provider code the catalogue knows (and whose value `keep`
// accepts).
template <typename Keep> CodeMap knownProviders(CodeMap map, Keep keep) {
  std::erase_if(map, [&keep](const auto& entry) {
    return findProvider(entry.first) == nullptr || !keep(entry.second);
  });
  return map;
}

bool anyValue(const std::string&) {
  return true;
}

CodeMap nonBlank(CodeMap map) {
  std::erase_if(map, [](const auto& entry) { return trimmed(entry.second).empty(); });
  return map;
}

} // namespace

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

bool hasKey(const CodeMap& keys, std::string_view code) {
  auto found = keys.find(std::string(code));
  return found != keys.end() && !trimmed(found->second).empty();
}

void putKey(CodeMap& keys, const std::string& code, std::string text) {
  if (trimmed(text).empty()) {
    keys.erase(code);
  } else {
    keys[code] = std::move(text);
  }
}

void followKeys(AiSettings& settings) {
  if (hasKey(settings.keys, settings.activeProvider)) {
    return;
  }
  for (const ProviderInfo& provider : providers()) {
    if (hasKey(settings.keys, provider.code)) {
      settings.activeProvider = std::string(provider.code);
      return;
    }
  }
}

void applyPreferences(AiSettings& settings, const AiPreferences& preferences) {
  if (preferences.activeProvider) {
    settings.activeProvider = *preferences.activeProvider;
  }
  if (preferences.activeResearchProvider) {
    settings.activeResearchProvider = *preferences.activeResearchProvider;
  }
  if (preferences.contextLevel) {
    settings.contextLevel = *preferences.contextLevel;
  }
  if (preferences.useWrendleRouter) {
    settings.useWrendleRouter = *preferences.useWrendleRouter;
  }
  for (const auto& [code, model] : preferences.models) {
    settings.models[code] = model;
  }
  for (const auto& [code, effort] : preferences.reasoningEfforts) {
    settings.reasoningEfforts[code] = effort;
  }
  followKeys(settings);
}

Result<AiPreferences> AiPreferences::fromJson(const json& in) {
  if (!in.is_object()) {
    return Error::invalid("the preferences must be an object");
  }
  AiPreferences out;
  // A scalar field: absent or null changes nothing; the wrong type is refused; a value this
  // version does not know is left out.
  auto text = [&in](const char* field, bool (*known)(std::string_view),
                    std::optional<std::string>& into) -> Result<void> {
    if (!in.contains(field) || in[field].is_null()) {
      return {};
    }
    if (!in[field].is_string()) {
      return Error::invalid(std::string("`") + field + "` must be a string");
    }
    if (std::string value = in[field].get<std::string>(); known(value)) {
      into = std::move(value);
    }
    return {};
  };
  for (Result<void> read :
       {text("activeProvider", isProvider, out.activeProvider),
        text("activeResearchProvider", isActiveResearch, out.activeResearchProvider),
        text("contextLevel", isContextLevel, out.contextLevel)}) {
    if (!read.ok()) {
      return std::move(read).error();
    }
  }
  if (in.contains("useWrendleRouter") && !in["useWrendleRouter"].is_null()) {
    if (!in["useWrendleRouter"].is_boolean()) {
      return Error::invalid("`useWrendleRouter` must be a boolean");
    }
    out.useWrendleRouter = in["useWrendleRouter"].get<bool>();
  }
  for (const char* field : {"models", "reasoningEfforts"}) {
    if (!in.contains(field) || in[field].is_null()) {
      continue;
    }
    std::optional<CodeMap> map = stringMap(in[field]);
    if (!map) {
      return Error::invalid(std::string("`") + field + "` must be an object of strings");
    }
    if (std::string_view(field) == "models") {
      out.models = knownProviders(std::move(*map), anyValue);
    } else {
      out.reasoningEfforts = knownProviders(
          std::move(*map), [](const std::string& effort) { return isReasoningEffort(effort); });
    }
  }
  return out;
}

json toJson(const ProviderConfig& config) {
  return {{"provider", config.provider},
          {"apiKey", config.apiKey},
          {"model", config.model},
          {"reasoningEffort", config.reasoningEffort}};
}

json toJson(const ResearchConfig& config) {
  return {{"provider", config.provider}, {"apiKey", config.apiKey}};
}

std::string modelOf(const AiSettings& settings, std::string_view provider) {
  if (auto chosen = settings.models.find(std::string(provider)); chosen != settings.models.end()) {
    return chosen->second;
  }
  const ProviderInfo* info = findProvider(provider);
  return info ? std::string(info->models.front().code) : std::string();
}

std::optional<ProviderConfig> getActiveConfig(const AiSettings& settings) {
  const std::string& provider = settings.activeProvider;
  if (!hasKey(settings.keys, provider)) {
    return std::nullopt;
  }
  ProviderConfig config{provider, std::string(trimmed(settings.keys.at(provider))),
                        modelOf(settings, provider), std::string(kDefaultEffort)};
  auto effort = settings.reasoningEfforts.find(provider);
  if (effort != settings.reasoningEfforts.end() && offersReasoning(provider, config.model)) {
    config.reasoningEffort = effort->second;
  }
  return config;
}

std::optional<ResearchConfig> getActiveResearchConfig(const AiSettings& settings) {
  const std::string& provider = settings.activeResearchProvider;
  if (provider == kNoResearch || !hasKey(settings.researchKeys, provider)) {
    return std::nullopt;
  }
  return ResearchConfig{provider, std::string(trimmed(settings.researchKeys.at(provider)))};
}

std::string recordText(const AiSettings& settings) {
  json state = {{"activeProvider", settings.activeProvider},
                {"models", mapJson(settings.models)},
                {"reasoningEfforts", mapJson(settings.reasoningEfforts)},
                {"contextLevel", settings.contextLevel},
                {"useWrendleRouter", settings.useWrendleRouter},
                {"activeResearchProvider", settings.activeResearchProvider}};
  return json{{"state", std::move(state)}, {"version", kRecordVersion}}.dump();
}

std::optional<StoredRecord> readRecord(std::string_view text) {
  json record = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object() || !record["state"].is_object() ||
      !record["version"].is_number_integer()) {
    return std::nullopt;
  }
  const json& state = record["state"];
  AiSettings settings;
  auto field = [&state](const char* name) -> const json& {
    static const json kAbsent;
    return state.contains(name) ? state[name] : kAbsent;
  };
  if (const json& v = field("activeProvider");
      v.is_string() && findProvider(v.get<std::string>())) {
    settings.activeProvider = v.get<std::string>();
  }
  if (const json& v = field("activeResearchProvider");
      v.is_string() && isActiveResearch(v.get<std::string>())) {
    settings.activeResearchProvider = v.get<std::string>();
  }
  if (const json& v = field("contextLevel"); v.is_string()) {
    settings.contextLevel = v.get<std::string>();
  }
  if (const json& v = field("useWrendleRouter"); v.is_boolean()) {
    settings.useWrendleRouter = v.get<bool>();
  }
  if (auto models = stringMap(field("models"))) {
    settings.models = knownProviders(std::move(*models), anyValue);
  }
  if (auto efforts = stringMap(field("reasoningEfforts"))) {
    settings.reasoningEfforts = knownProviders(std::move(*efforts), anyValue);
  }
  if (auto keys = stringMap(field("keys"))) {
    settings.keys = nonBlank(std::move(*keys));
  }
  if (auto keys = stringMap(field("researchKeys"))) {
    settings.researchKeys = nonBlank(std::move(*keys));
  }
  return StoredRecord{std::move(settings),
                      state.contains("keys") || state.contains("researchKeys")};
}

std::string keysSecret(const AiSettings& settings) {
  return json{{"keys", mapJson(settings.keys)}, {"researchKeys", mapJson(settings.researchKeys)}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

bool readKeysSecret(std::string_view text, CodeMap& keys, CodeMap& researchKeys) {
  json entry = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!entry.is_object()) {
    return false;
  }
  std::optional<CodeMap> read = stringMap(entry.value("keys", json::object()));
  std::optional<CodeMap> readResearch = stringMap(entry.value("researchKeys", json::object()));
  if (!read || !readResearch) {
    return false;
  }
  keys = nonBlank(std::move(*read));
  researchKeys = nonBlank(std::move(*readResearch));
  return true;
}

} // namespace wrendle::client::ai
