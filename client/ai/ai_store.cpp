#include "client/ai/ai_store.hpp"

#include "base/log.hpp"
#include "client/ai/catalogue.hpp"
#include "client/core.hpp"
#include "client/store/args.hpp"

#include <algorithm>
#include <utility>

namespace wrendle::client::ai {

using nlohmann::json;

namespace {

json choicesJson(std::span<const Choice> choices) {
  json out = json::array();
  for (const Choice& choice : choices) {
    out.push_back({{"value", choice.value},
                   {"label", choice.label.toJson()},
                   {"description", choice.description.toJson()}});
  }
  return out;
}

const json& catalogueJson() {
  static const json kCatalogue = [] {
    json list = json::array();
    for (const ProviderInfo& provider : providers()) {
      json models = json::array();
      for (const ModelInfo& model : provider.models) {
        models.push_back({{"code", model.code},
                          {"label", model.label},
                          {"reasoning", offersReasoning(provider.code, model.code)}});
      }
      list.push_back({{"code", provider.code}, {"name", provider.name}, {"models", models}});
    }
    json research = json::array();
    for (const ResearchProviderInfo& provider : researchProviders()) {
      research.push_back({{"code", provider.code}, {"name", provider.name}});
    }
    return json{{"providers", std::move(list)},
                {"researchProviders", std::move(research)},
                {"reasoningEfforts", choicesJson(reasoningEfforts())},
                {"contextLevels", choicesJson(contextLevels())}};
  }();
  return kCatalogue;
}

json flags(const std::map<std::string, bool>& map) {
  json out = json::object();
  for (const auto& [code, set] : map) {
    out[code] = set;
  }
  return out;
}

json strings(const CodeMap& map) {
  json out = json::object();
  for (const auto& [code, value] : map) {
    out[code] = value;
  }
  return out;
}

} // namespace

AiSettingsView viewOf(const AiSettings& settings, bool loaded) {
  AiSettingsView view{loaded,
                      settings.activeProvider,
                      {},
                      settings.models,
                      settings.reasoningEfforts,
                      settings.contextLevel,
                      settings.useWrendleRouter,
                      settings.activeResearchProvider,
                      {}};
  for (const ProviderInfo& provider : providers()) {
    view.hasKey[std::string(provider.code)] = hasKey(settings.keys, provider.code);
  }
  for (const ResearchProviderInfo& provider : researchProviders()) {
    view.hasResearchKey[std::string(provider.code)] = hasKey(settings.researchKeys, provider.code);
  }
  return view;
}

json toJson(const AiSettingsView& view) {
  return {{"loaded", view.loaded},
          {"activeProvider", view.activeProvider},
          {"hasKey", flags(view.hasKey)},
          {"models", strings(view.models)},
          {"reasoningEfforts", strings(view.reasoningEfforts)},
          {"contextLevel", view.contextLevel},
          {"useWrendleRouter", view.useWrendleRouter},
          {"activeResearchProvider", view.activeResearchProvider},
          {"hasResearchKey", flags(view.hasResearchKey)},
          {"catalogue", catalogueJson()}};
}

AiSettingsFeature::AiSettingsFeature(ports::DeviceRecords& records,
                                     ports::CredentialStore& credentials,
                                     frame::SaveStatusFeature& saveStatus)
    : records_(records), credentials_(credentials), saveStatus_(saveStatus) {
  Result<std::map<std::string, std::string>> all = records_.readAll();
  if (!all.ok()) {
    log::warn("ai", "the device's records could not be read; using the default AI settings: " +
                        all.error().message);
    return;
  }
  if (auto found = all->find(std::string(kSettingsKey)); found != all->end()) {
    if (std::optional<StoredRecord> read = readRecord(found->second)) {
      settings_ = std::move(read->settings);
      if (read->heldKeys) {
        unmoved_ = KeyMaps{settings_.keys, settings_.researchKeys};
      }
    } else {
      log::warn("ai", "the record " + std::string(kSettingsKey) +
                          " is unreadable; using the defaults until it changes");
    }
  }
  if (auto found = all->find(std::string(kOwnerKey)); found != all->end()) {
    marker_ = found->second;
  }
}

void AiSettingsFeature::start() {
  tasks_.spawn(load(this));
}

runtime::Task<void> AiSettingsFeature::load(AiSettingsFeature* self) {
  Result<std::optional<std::string>> stored =
      co_await self->credentials_.read(std::string(kKeysAccount));
  AiSettings read = self->settings_;
  if (!stored.ok()) {
    log::warn("ai", "the AI keys could not be read: " + stored.error().message);
  } else if (stored->has_value()) {
    CodeMap keys;
    CodeMap researchKeys;
    if (readKeysSecret(**stored, keys, researchKeys)) {
      // The entry wins over keys of the record's older form.
      keys.merge(read.keys);
      researchKeys.merge(read.researchKeys);
      read.keys = std::move(keys);
      read.researchKeys = std::move(researchKeys);
    } else {
      log::warn("ai", "the AI keys' entry is unreadable; it is replaced at the next change");
    }
  }
  if (self->unmoved_ && stored.ok()) {
    // Moved: into the credential store first, out of the record once they are kept there.
    Result<void> kept =
        co_await self->credentials_.write(std::string(kKeysAccount), keysSecret(read));
    if (kept.ok()) {
      self->unmoved_.reset();
      Result<void> rewritten =
          co_await self->records_.write(std::string(kSettingsKey), self->recordFor(read));
      if (rewritten.ok()) {
        log::info("ai", "moved the AI keys from the settings record to the credential store");
      } else {
        log::warn("ai", "could not rewrite the AI settings record: " + rewritten.error().message);
      }
    } else {
      log::warn("ai", "could not move the AI keys to the credential store; they stay in the "
                      "settings record: " +
                          kept.error().message);
    }
  }
  self->settings_ = read; // as stored: only what follows from here is kept again
  self->loaded_ = true;
  std::vector<Edit> waiting = std::exchange(self->waitingForKeys_, {});
  followKeys(read);
  self->commit(std::move(read));
  for (Edit& edit : waiting) {
    self->change(std::move(edit));
  }
  self->checkOwner();
}

std::string AiSettingsFeature::recordFor(const AiSettings& settings) const {
  if (!unmoved_) {
    return recordText(settings);
  }
  // Keys that could not be moved stay where they were until a later launch moves them.
  json record = json::parse(recordText(settings));
  record["state"]["keys"] = unmoved_->keys;
  record["state"]["researchKeys"] = unmoved_->researchKeys;
  return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

void AiSettingsFeature::ownerKnown(std::string ownerId) {
  ownerId_ = std::move(ownerId);
  checkOwner();
}

void AiSettingsFeature::checkOwner() {
  if (!loaded_ || !ownerId_ || checkedFor_ == ownerId_) {
    return;
  }
  if (marker_ != ownerId_) {
    log::info("ai", "the AI settings on this device were made for another account; "
                    "back to the defaults");
    resetForNewUser();
    marker_ = ownerId_;
    keepRecord(std::string(kOwnerKey), *ownerId_);
  }
  checkedFor_ = ownerId_;
  for (AiPreferences& preferences : std::exchange(waitingForOwner_, {})) {
    applyPreferences(std::move(preferences));
  }
}

void AiSettingsFeature::change(Edit edit) {
  if (!loaded_) {
    waitingForKeys_.push_back(std::move(edit));
    return;
  }
  AiSettings next = settings_;
  edit(next);
  followKeys(next);
  commit(std::move(next));
}

void AiSettingsFeature::commit(AiSettings next, bool clearKeys) {
  AiSettings previous = std::exchange(settings_, std::move(next));
  if (std::string text = recordFor(settings_); text != recordFor(previous)) {
    keepRecord(std::string(kSettingsKey), std::move(text));
  }
  if (clearKeys || previous.keys != settings_.keys ||
      previous.researchKeys != settings_.researchKeys) {
    const bool none = settings_.keys.empty() && settings_.researchKeys.empty();
    tasks_.spawn(keepKeys(this, none ? std::nullopt : std::optional(keysSecret(settings_))));
  }
  view_.show(viewOf(settings_, loaded_));
}

void AiSettingsFeature::keepRecord(std::string key, std::string text) {
  tasks_.spawn(keepRecordTask(&records_, std::move(key), std::move(text)));
}

runtime::Task<void> AiSettingsFeature::keepRecordTask(ports::DeviceRecords* records,
                                                      std::string key, std::string text) {
  Result<void> kept = co_await records->write(key, std::move(text));
  if (!kept.ok()) {
    log::warn("ai", "could not keep " + key + " on this device: " + kept.error().message);
  }
}

runtime::Task<void> AiSettingsFeature::keepKeys(AiSettingsFeature* self,
                                                std::optional<std::string> secret) {
  Result<void> kept;
  if (secret) {
    Result<void> written =
        co_await self->credentials_.write(std::string(kKeysAccount), std::move(*secret));
    kept = std::move(written);
  } else {
    Result<void> cleared = co_await self->credentials_.clear(std::string(kKeysAccount));
    kept = std::move(cleared);
  }
  if (!kept.ok()) {
    // The store's text names the failure, never the secret.
    log::warn("ai", "could not keep the AI keys: " + kept.error().message);
    self->saveStatus_.report(frame::SaveState::Error, frame::SaveScope::Settings);
  }
}

void AiSettingsFeature::setActiveProvider(std::string provider) {
  change([provider = std::move(provider)](AiSettings& s) { s.activeProvider = provider; });
}

void AiSettingsFeature::setKey(std::string provider, std::string key) {
  change([provider = std::move(provider), key = std::move(key)](AiSettings& s) {
    putKey(s.keys, provider, key);
  });
}

void AiSettingsFeature::setModel(std::string provider, std::string model) {
  change([provider = std::move(provider), model = std::move(model)](AiSettings& s) {
    s.models[provider] = model;
  });
}

void AiSettingsFeature::setReasoningEffort(std::string provider, std::string effort) {
  change([provider = std::move(provider), effort = std::move(effort)](AiSettings& s) {
    s.reasoningEfforts[provider] = effort;
  });
}

void AiSettingsFeature::setContextLevel(std::string level) {
  change([level = std::move(level)](AiSettings& s) { s.contextLevel = level; });
}

void AiSettingsFeature::setUseWrendleRouter(bool enabled) {
  change([enabled](AiSettings& s) { s.useWrendleRouter = enabled; });
}

void AiSettingsFeature::setActiveResearchProvider(std::string provider) {
  change([provider = std::move(provider)](AiSettings& s) { s.activeResearchProvider = provider; });
}

void AiSettingsFeature::setResearchKey(std::string provider, std::string key) {
  change([provider = std::move(provider), key = std::move(key)](AiSettings& s) {
    putKey(s.researchKeys, provider, key);
  });
}

void AiSettingsFeature::applyPreferences(AiPreferences preferences) {
  if (!loaded_ || !ownerId_ || checkedFor_ != ownerId_) {
    waitingForOwner_.push_back(std::move(preferences));
    return;
  }
  change([preferences = std::move(preferences)](AiSettings& s) {
    ai::applyPreferences(s, preferences);
  });
}

void AiSettingsFeature::resetForNewUser() {
  const bool plainKeys = unmoved_.has_value();
  unmoved_.reset();
  commit(AiSettings{}, /*clearKeys=*/true);
  if (plainKeys) {
    keepRecord(std::string(kSettingsKey), recordFor(settings_)); // none left in the record
  }
}

AiSettingsStore::AiSettingsStore(ui::PageStream& stream, AiSettingsFeature& feature)
    : feature_(feature),
      store_(stream, std::string(kAiSettingsStore), viewOf(feature.settings(), feature.loaded())),
      live_(feature_.view().connect([this](const AiSettingsView& v) { store_.publish(v); })) {}

namespace {

// Refuses arguments that read well but that `valid` does not accept.
template <typename Args>
Result<Args> unless(Result<Args> read, bool (*valid)(const Args&), const char* problem) {
  if (read.ok() && !valid(*read)) {
    return Error::invalid(problem);
  }
  return read;
}

// {`provider`}: a code `Known` accepts.
template <bool (*Known)(std::string_view)> struct ProviderArgs {
  std::string provider;
  static Result<ProviderArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    return unless(
        in.finish(ProviderArgs{in.string("provider")}),
        +[](const ProviderArgs& a) { return Known(a.provider); },
        "`provider` is not a provider this setting offers");
  }
};

// {`provider`, `key`}: a code `Known` accepts and a key of at most kMaxKeyBytes.
template <bool (*Known)(std::string_view)> struct KeyArgs {
  std::string provider;
  std::string key;
  static Result<KeyArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    KeyArgs out{in.string("provider"), in.string("key")};
    Result<KeyArgs> read = unless(
        in.finish(std::move(out)), +[](const KeyArgs& a) { return Known(a.provider); },
        "`provider` is not a provider this setting offers");
    return unless(
        std::move(read), +[](const KeyArgs& a) { return a.key.size() <= kMaxKeyBytes; },
        "`key` is longer than any provider's key");
  }
};

struct ModelArgs {
  std::string provider;
  std::string model;
  static Result<ModelArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    ModelArgs out{in.string("provider"), in.string("model")};
    return unless(
        in.finish(std::move(out)),
        +[](const ModelArgs& a) { return isModelOf(a.provider, a.model); },
        "`model` must be one of the provider's models");
  }
};

// Offered only for providers with a model that takes a reasoning effort.
struct EffortArgs {
  std::string provider;
  std::string effort;
  static Result<EffortArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    EffortArgs out{in.string("provider"), in.string("effort")};
    Result<EffortArgs> read = unless(
        in.finish(std::move(out)), +[](const EffortArgs& a) { return isReasoningEffort(a.effort); },
        "`effort` must be default, minimal, low, medium or high");
    return unless(
        std::move(read),
        +[](const EffortArgs& a) {
          const ProviderInfo* info = findProvider(a.provider);
          return info != nullptr &&
                 std::any_of(info->models.begin(), info->models.end(), [&](const ModelInfo& m) {
                   return offersReasoning(a.provider, m.code);
                 });
        },
        "`provider` has no model that takes a reasoning effort");
  }
};

struct LevelArgs {
  std::string level;
  static Result<LevelArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    return unless(
        in.finish(LevelArgs{in.string("level")}),
        +[](const LevelArgs& a) { return isContextLevel(a.level); },
        "`level` must be low, medium or high");
  }
};

struct RouterArgs {
  bool enabled = true;
  static Result<RouterArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    return in.finish(RouterArgs{in.boolean("enabled")});
  }
};

struct PreferencesArgs {
  AiPreferences preferences;
  static Result<PreferencesArgs> fromJson(const json& args) {
    if (!args.is_object() || !args.contains("preferences")) {
      return Error::invalid("`preferences` must be an object");
    }
    Result<AiPreferences> read = AiPreferences::fromJson(args["preferences"]);
    if (!read.ok()) {
      return std::move(read).error();
    }
    return PreferencesArgs{std::move(read).value()};
  }
};

using CatalogueProviderArgs = ProviderArgs<isProvider>;
using ResearchChoiceArgs = ProviderArgs<isActiveResearch>;
using ProviderKeyArgs = KeyArgs<isProvider>;
using ResearchKeyArgs = KeyArgs<isResearchProvider>;

// Every `ai.*` intent changes the settings and answers null.
template <typename Change> Result<json> changed(Generation& g, Change apply) {
  apply(g.aiSettings.feature());
  return json();
}

} // namespace

void addAiIntents(store::IntentTable<Generation>& intents) {
  intents.add<CatalogueProviderArgs>("ai.setActiveProvider", [](Generation& g,
                                                                CatalogueProviderArgs a) {
    return changed(g, [&](AiSettingsFeature& f) { f.setActiveProvider(std::move(a.provider)); });
  });
  intents.add<ProviderKeyArgs>("ai.setKey", [](Generation& g, ProviderKeyArgs a) {
    return changed(
        g, [&](AiSettingsFeature& f) { f.setKey(std::move(a.provider), std::move(a.key)); });
  });
  intents.add<ModelArgs>("ai.setModel", [](Generation& g, ModelArgs a) {
    return changed(
        g, [&](AiSettingsFeature& f) { f.setModel(std::move(a.provider), std::move(a.model)); });
  });
  intents.add<EffortArgs>("ai.setReasoningEffort", [](Generation& g, EffortArgs a) {
    return changed(g, [&](AiSettingsFeature& f) {
      f.setReasoningEffort(std::move(a.provider), std::move(a.effort));
    });
  });
  intents.add<LevelArgs>("ai.setContextLevel", [](Generation& g, LevelArgs a) {
    return changed(g, [&](AiSettingsFeature& f) { f.setContextLevel(std::move(a.level)); });
  });
  intents.add<RouterArgs>("ai.setUseWrendleRouter", [](Generation& g, RouterArgs a) {
    return changed(g, [&](AiSettingsFeature& f) { f.setUseWrendleRouter(a.enabled); });
  });
  intents.add<ResearchChoiceArgs>("ai.setActiveResearchProvider",
                                  [](Generation& g, ResearchChoiceArgs a) {
                                    return changed(g, [&](AiSettingsFeature& f) {
                                      f.setActiveResearchProvider(std::move(a.provider));
                                    });
                                  });
  intents.add<ResearchKeyArgs>("ai.setResearchKey", [](Generation& g, ResearchKeyArgs a) {
    return changed(g, [&](AiSettingsFeature& f) {
      f.setResearchKey(std::move(a.provider), std::move(a.key));
    });
  });
  intents.add<PreferencesArgs>("ai.applyPreferences", [](Generation& g, PreferencesArgs a) {
    return changed(g, [&](AiSettingsFeature& f) { f.applyPreferences(std::move(a.preferences)); });
  });
}

} // namespace wrendle::client::ai
