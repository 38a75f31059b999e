// The rules over the AI settings as values: which provider is active, what travels with a
// request, the synced subset, and the stored forms.
#include "client/ai/ai_settings.hpp"
#include "client/ai/catalogue.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wrendle::client::ai {
namespace {

using nlohmann::json;

TEST(AiCatalogue, ListsTheProvidersInOrderWithTheirDefaultModels) {
  std::vector<std::pair<std::string_view, std::string_view>> seen;
  for (const ProviderInfo& provider : providers()) {
    seen.emplace_back(provider.code, provider.models.front().code);
  }
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"openai", "gpt-5.4-nano"},       {"anthropic", "claude-sonnet-4-6"},
      {"gemini", "gemini-2.5-flash"},   {"deepseek", "deepseek-v4-flash"},
      {"groq", "llama-3.1-8b-instant"}, {"xai", "grok-4.5"},
      {"moonshot", "kimi-k3"}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(findProvider("groq")->name, "Groq (Llama)");
  EXPECT_EQ(findProvider("gemini")->models.front().label, "Gemini 2.5 Flash (free tier)");
  EXPECT_EQ(researchProviders().size(), 4u);
  EXPECT_EQ(researchProviders()[1].name, "Brave Search");
}

TEST(AiCatalogue, OffersReasoningOnlyForOpenAiGpt5AndOSeriesModels) {
  for (const ProviderInfo& provider : providers()) {
    for (const ModelInfo& model : provider.models) {
      EXPECT_EQ(offersReasoning(provider.code, model.code), provider.code == "openai")
          << provider.code << " " << model.code;
    }
  }
  struct Row {
    std::string_view provider;
    std::string_view model;
    bool offered;
  };
  for (const Row& row :
       {Row{"openai", "o3", true}, Row{"openai", "o4-mini", true}, Row{"openai", "o", false},
        Row{"openai", "omni", false}, Row{"openai", "gpt-4o", false},
        Row{"groq", "openai/gpt-oss-20b", false}, Row{"xai", "gpt-5", false}}) {
    EXPECT_EQ(offersReasoning(row.provider, row.model), row.offered)
        << row.provider << " " << row.model;
  }
}

TEST(AiSettings, TheActiveProviderFollowsTheKeys) {
  struct Row {
    const char* label;
    CodeMap keys;
    std::string active;
    std::string expected;
  };
  const Row rows[] = {
      {"a key for deepseek only while gemini is active",
       {{"deepseek", "sk"}},
       "gemini",
       "deepseek"},
      {"no key at all: unchanged", {}, "gemini", "gemini"},
      {"the active provider has a key", {{"gemini", "g"}, {"openai", "o"}}, "gemini", "gemini"},
      {"several keyed: the first in catalogue order",
       {{"moonshot", "m"}, {"anthropic", "a"}, {"deepseek", "d"}},
       "gemini",
       "anthropic"},
      {"a blank key counts as none", {{"gemini", "   "}, {"xai", "x"}}, "gemini", "xai"},
      {"only blank keys: unchanged", {{"openai", "\t\n "}}, "gemini", "gemini"},
  };
  for (const Row& row : rows) {
    AiSettings settings;
    settings.keys = row.keys;
    settings.activeProvider = row.active;
    followKeys(settings);
    EXPECT_EQ(settings.activeProvider, row.expected) << row.label;
  }
}

TEST(AiSettings, TheActiveConfigCarriesTheTrimmedKeyAndTheChosenOrDefaultModel) {
  struct Row {
    const char* label;
    AiSettings settings;
    std::optional<ProviderConfig> expected;
  };
  AiSettings defaults;
  AiSettings keyed;
  keyed.keys = {{"gemini", "  g-key \n"}};
  AiSettings blank;
  blank.keys = {{"gemini", "  "}};
  AiSettings chosen = keyed;
  chosen.models = {{"gemini", "gemini-2.5-pro"}, {"openai", "gpt-5.5"}};
  AiSettings openAi;
  openAi.activeProvider = "openai";
  openAi.keys = {{"openai", "sk-1"}};
  openAi.models = {{"openai", "gpt-5.5"}};
  openAi.reasoningEfforts = {{"openai", "high"}};
  AiSettings effortElsewhere;
  effortElsewhere.activeProvider = "anthropic";
  effortElsewhere.keys = {{"anthropic", "a"}};
  effortElsewhere.reasoningEfforts = {{"anthropic", "high"}};
  const Row rows[] = {
      {"no key: no config (the service's own model)", defaults, std::nullopt},
      {"a blank key: no config", blank, std::nullopt},
      {"key trimmed, default model and effort", keyed,
       ProviderConfig{"gemini", "g-key", "gemini-2.5-flash", "default"}},
      {"the chosen model", chosen, ProviderConfig{"gemini", "g-key", "gemini-2.5-pro", "default"}},
      {"openai with a chosen effort", openAi, ProviderConfig{"openai", "sk-1", "gpt-5.5", "high"}},
      {"an effort kept for a provider without reasoning does not travel", effortElsewhere,
       ProviderConfig{"anthropic", "a", "claude-sonnet-4-6", "default"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(getActiveConfig(row.settings), row.expected) << row.label;
  }
  EXPECT_EQ(toJson(ProviderConfig{"openai", "sk-1", "gpt-5.5", "high"}),
            json({{"provider", "openai"},
                  {"apiKey", "sk-1"},
                  {"model", "gpt-5.5"},
                  {"reasoningEffort", "high"}}));
}

TEST(AiSettings, TheResearchConfigNeedsAProviderAndANonBlankKey) {
  struct Row {
    const char* label;
    std::string provider;
    CodeMap keys;
    std::optional<ResearchConfig> expected;
  };
  const Row rows[] = {
      {"none, even with keys", "none", {{"tavily", "t"}}, std::nullopt},
      {"a provider without its key", "exa", {{"tavily", "t"}}, std::nullopt},
      {"a blank key", "brave", {{"brave", " \t"}}, std::nullopt},
      {"trimmed key", "brave", {{"brave", " b-1 "}}, ResearchConfig{"brave", "b-1"}},
      {"perplexity travels too (the service decides)",
       "perplexity",
       {{"perplexity", "p"}},
       ResearchConfig{"perplexity", "p"}},
  };
  for (const Row& row : rows) {
    AiSettings settings;
    settings.activeResearchProvider = row.provider;
    settings.researchKeys = row.keys;
    EXPECT_EQ(getActiveResearchConfig(settings), row.expected) << row.label;
  }
}

TEST(AiSettings, PreferencesReplaceScalarsMergeMapsAndNeverTouchKeys) {
  AiSettings settings;
  settings.keys = {{"deepseek", "d"}};
  settings.activeProvider = "deepseek";
  settings.models = {{"gemini", "gemini-2.5-pro"}, {"openai", "gpt-5.4"}};
  settings.reasoningEfforts = {{"openai", "low"}};
  settings.researchKeys = {{"tavily", "t"}};

  Result<AiPreferences> preferences =
      AiPreferences::fromJson({{"models", {{"openai", "gpt-5.5"}, {"xai", "grok-4.3"}}},
                               {"reasoningEfforts", {{"openai", "high"}}},
                               {"contextLevel", "high"},
                               {"useWrendleRouter", false},
                               {"activeResearchProvider", "tavily"},
                               {"keys", {{"openai", "smuggled"}}}});
  ASSERT_TRUE(preferences.ok()) << preferences.error().message;
  applyPreferences(settings, *preferences);
  EXPECT_EQ(settings.models,
            (CodeMap{{"gemini", "gemini-2.5-pro"}, {"openai", "gpt-5.5"}, {"xai", "grok-4.3"}}));
  EXPECT_EQ(settings.reasoningEfforts, (CodeMap{{"openai", "high"}}));
  EXPECT_EQ(settings.contextLevel, "high");
  EXPECT_FALSE(settings.useWrendleRouter);
  EXPECT_EQ(settings.activeResearchProvider, "tavily");
  EXPECT_EQ(settings.activeProvider, "deepseek") << "not given: unchanged";
  EXPECT_EQ(settings.keys, (CodeMap{{"deepseek", "d"}}));
  EXPECT_EQ(settings.researchKeys, (CodeMap{{"tavily", "t"}}));

  // A synced provider without a key here gives way to the one that has a key.
  Result<AiPreferences> openAi = AiPreferences::fromJson({{"activeProvider", "openai"}});
  ASSERT_TRUE(openAi.ok());
  applyPreferences(settings, *openAi);
  EXPECT_EQ(settings.activeProvider, "deepseek");
  settings.keys.clear();
  applyPreferences(settings, *openAi);
  EXPECT_EQ(settings.activeProvider, "openai");
}

TEST(AiSettings, PreferencesRefuseWrongTypesAndLeaveOutUnknownValues) {
  struct Bad {
    json preferences;
    const char* field;
  };
  for (const Bad& bad :
       {Bad{json::array(), "object"}, Bad{{{"activeProvider", 3}}, "activeProvider"},
        Bad{{{"contextLevel", true}}, "contextLevel"},
        Bad{{{"useWrendleRouter", "yes"}}, "useWrendleRouter"},
        Bad{{{"models", {{"openai", 5}}}}, "models"},
        Bad{{{"reasoningEfforts", "high"}}, "reasoningEfforts"}}) {
    Result<AiPreferences> read = AiPreferences::fromJson(bad.preferences);
    ASSERT_FALSE(read.ok()) << bad.preferences.dump();
    EXPECT_NE(read.error().message.find(bad.field), std::string::npos) << read.error().message;
  }
  Result<AiPreferences> newer =
      AiPreferences::fromJson({{"activeProvider", "mistral"},
                               {"activeResearchProvider", "google"},
                               {"contextLevel", "extreme"},
                               {"models", {{"mistral", "m-large"}, {"openai", "gpt-6"}}},
                               {"reasoningEfforts", {{"openai", "maximal"}, {"deepseek", "low"}}},
                               {"useWrendleRouter", nullptr}});
  ASSERT_TRUE(newer.ok()) << newer.error().message;
  EXPECT_FALSE(newer->activeProvider);
  EXPECT_FALSE(newer->activeResearchProvider);
  EXPECT_FALSE(newer->contextLevel);
  EXPECT_FALSE(newer->useWrendleRouter);
  EXPECT_EQ(newer->models, (CodeMap{{"openai", "gpt-6"}})) << "a model is the provider's word";
  EXPECT_EQ(newer->reasoningEfforts, (CodeMap{{"deepseek", "low"}}));
}

TEST(AiSettings, TheRecordHoldsNoKeyAndReadsBackEverythingElse) {
  AiSettings settings;
  settings.activeProvider = "openai";
  settings.keys = {{"openai", "sk-secret-1"}};
  settings.models = {{"openai", "gpt-5.5"}};
  settings.reasoningEfforts = {{"openai", "minimal"}};
  settings.contextLevel = "low";
  settings.useWrendleRouter = false;
  settings.activeResearchProvider = "exa";
  settings.researchKeys = {{"exa", "exa-secret-2"}};

  const std::string text = recordText(settings);
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(json::parse(text)["version"], 0);
  std::optional<StoredRecord> read = readRecord(text);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->heldKeys);
  AiSettings expected = settings;
  expected.keys.clear();
  expected.researchKeys.clear();
  EXPECT_EQ(read->settings, expected);

  CodeMap keys;
  CodeMap researchKeys;
  ASSERT_TRUE(readKeysSecret(keysSecret(settings), keys, researchKeys));
  EXPECT_EQ(keys, settings.keys);
  EXPECT_EQ(researchKeys, settings.researchKeys);
  EXPECT_FALSE(readKeysSecret("not json", keys, researchKeys));
  EXPECT_FALSE(readKeysSecret(R"({"keys":{"openai":1}})", keys, researchKeys));
}

TEST(AiSettings, ADamagedRecordReadsAsNoneAndABadFieldAsItsDefault) {
  for (const char* damaged : {"", "{", "[]", R"({"state":{}})", R"({"state":[],"version":0})",
                              R"({"state":{"activeProvider":"openai"},"version":"0"})"}) {
    EXPECT_FALSE(readRecord(damaged)) << damaged;
  }
  std::optional<StoredRecord> read = readRecord(
      R"({"state":{"activeProvider":"mistral","activeResearchProvider":7,"contextLevel":"odd",
                   "useWrendleRouter":"no","models":{"openai":"gpt-5.5","mistral":"m"},
                   "reasoningEfforts":[1],"keys":{"openai":"sk-1","xai":"  "}},
          "version":0})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->settings.activeProvider, "gemini");
  EXPECT_EQ(read->settings.activeResearchProvider, "none");
  EXPECT_EQ(read->settings.contextLevel, "odd") << "kept as stored; the page shows the first level";
  EXPECT_TRUE(read->settings.useWrendleRouter);
  EXPECT_EQ(read->settings.models, (CodeMap{{"openai", "gpt-5.5"}}));
  EXPECT_TRUE(read->settings.reasoningEfforts.empty());
  EXPECT_EQ(read->settings.keys, (CodeMap{{"openai", "sk-1"}})) << "a blank key is none";
  EXPECT_TRUE(read->heldKeys);
}

} // namespace
} // namespace wrendle::client::ai
