// The AI settings feature over the fake device records and credential store: loading, keeping,
// moving keys out of an older record, the owner check, and the `aiSettings` store and intents
// through the core.
#include "base/runtime/manual_loop.hpp"
#include "client/ai/ai_store.hpp"
#include "client/ai/catalogue.hpp"
#include "client/core_test_support.hpp"
#include "client/ports/fake_credential_store.hpp"
#include "client/ports/fake_device_records.hpp"
#include "client/store/store_shape.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace wrendle::client::ai {
namespace {

using nlohmann::json;

const std::string kAccount(kKeysAccount);
const std::string kRecord(kSettingsKey);
const std::string kOwner(kOwnerKey);

std::string record(json state) {
  return json{{"state", std::move(state)}, {"version", 0}}.dump();
}

std::string secret(json keys, json researchKeys = json::object()) {
  return json{{"keys", std::move(keys)}, {"researchKeys", std::move(researchKeys)}}.dump();
}

struct Fixture {
  runtime::ManualLoop loop;
  ports::FakeDeviceRecords records;
  ports::FakeCredentialStore credentials;
  frame::SaveStatusFeature saveStatus;
  std::unique_ptr<AiSettingsFeature> feature;
  std::vector<AiSettingsView> shown;
  std::unique_ptr<store::LiveView<AiSettingsView>::Connection> live; // after the feature

  // Builds the feature over what the records and the credential store hold now.
  AiSettingsFeature& build() {
    feature = std::make_unique<AiSettingsFeature>(records, credentials, saveStatus);
    live.reset(new store::LiveView<AiSettingsView>::Connection(
        feature->view().connect([this](const AiSettingsView& v) { shown.push_back(v); })));
    return *feature;
  }
  AiSettingsFeature& started() {
    build().start();
    loop.runUntilIdle();
    return *feature;
  }
  json recordState() const { return json::parse(records.texts.at(kRecord))["state"]; }
  json storedKeys() const { return json::parse(credentials.secrets.at(kAccount)); }
};

TEST(AiSettingsFeature, LoadsTheRecordAndTheKeysAndPublishesOnlyWhetherEachKeyIsSet) {
  Fixture f;
  f.records.texts[kRecord] =
      record({{"activeProvider", "openai"}, {"models", {{"openai", "gpt-5.5"}}}});
  f.credentials.secrets[kAccount] = secret({{"openai", "sk-live-1"}}, {{"brave", "brave-live"}});
  AiSettingsFeature& ai = f.build();
  EXPECT_FALSE(ai.loaded());
  EXPECT_FALSE(ai.activeConfig()) << "no key before the credential store answered";
  ai.start();
  f.loop.runUntilIdle();
  ASSERT_TRUE(ai.loaded());
  EXPECT_EQ(ai.activeConfig(), (ProviderConfig{"openai", "sk-live-1", "gpt-5.5", "default"}));
  ASSERT_FALSE(f.shown.empty());
  const AiSettingsView& view = f.shown.back();
  EXPECT_TRUE(view.loaded);
  EXPECT_TRUE(view.hasKey.at("openai"));
  EXPECT_FALSE(view.hasKey.at("gemini"));
  EXPECT_EQ(view.hasKey.size(), 7u);
  EXPECT_TRUE(view.hasResearchKey.at("brave"));
  const std::string published = toJson(view).dump();
  EXPECT_EQ(published.find("live"), std::string::npos) << "no key reaches the page";
  EXPECT_TRUE(f.records.writes.empty()) << "nothing changed, nothing written";
}

TEST(AiSettingsFeature, EachChangeKeepsTheRecordWithoutKeysAndTheKeysInTheCredentialStore) {
  Fixture f;
  AiSettingsFeature& ai = f.started();
  ai.setModel("openai", "gpt-5.6-sol");
  ai.setReasoningEffort("openai", "minimal");
  ai.setContextLevel("high");
  ai.setUseWrendleRouter(false);
  ai.setActiveResearchProvider("tavily");
  ai.setKey("openai", "sk-typed-1");
  ai.setResearchKey("tavily", "tvly-typed-2");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.recordState(), json({{"activeProvider", "openai"},
                                   {"models", {{"openai", "gpt-5.6-sol"}}},
                                   {"reasoningEfforts", {{"openai", "minimal"}}},
                                   {"contextLevel", "high"},
                                   {"useWrendleRouter", false},
                                   {"activeResearchProvider", "tavily"}}));
  EXPECT_EQ(f.storedKeys(),
            json::parse(secret({{"openai", "sk-typed-1"}}, {{"tavily", "tvly-typed-2"}})));
  EXPECT_EQ(ai.activeResearchConfig(), (ResearchConfig{"tavily", "tvly-typed-2"}));

  // Removing every key clears the entry rather than keeping an empty one.
  ai.setKey("openai", " ");
  ai.setResearchKey("tavily", "");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.credentials.secrets.count(kAccount), 0u);
  EXPECT_EQ(f.credentials.calls.back(), "clear " + kAccount);
}

TEST(AiSettingsFeature, ADeepSeekKeyMakesItActiveAndRemovingItLeavesItActiveWithoutConfig) {
  Fixture f;
  AiSettingsFeature& ai = f.started();
  EXPECT_EQ(ai.settings().activeProvider, "gemini");
  ai.setModel("deepseek", "deepseek-v4-pro"); // chosen before there is a key
  EXPECT_FALSE(ai.activeConfig());
  ai.setKey("deepseek", "ds-1");
  EXPECT_EQ(ai.settings().activeProvider, "deepseek");
  EXPECT_EQ(ai.activeConfig(), (ProviderConfig{"deepseek", "ds-1", "deepseek-v4-pro", "default"}));
  ai.setKey("deepseek", "");
  EXPECT_EQ(ai.settings().activeProvider, "deepseek");
  EXPECT_FALSE(ai.activeConfig());
  // Choosing a provider without a key while another has one: the keyed one stays active.
  ai.setKey("xai", "x-1");
  EXPECT_EQ(ai.settings().activeProvider, "xai");
  ai.setActiveProvider("anthropic");
  EXPECT_EQ(ai.settings().activeProvider, "xai");
}

TEST(AiSettingsFeature, ChangesBeforeTheKeysAreReadWaitForThem) {
  Fixture f;
  f.credentials.secrets[kAccount] = secret({{"anthropic", "a-1"}});
  AiSettingsFeature& ai = f.build();
  ai.setKey("openai", "o-1");
  EXPECT_FALSE(ai.settings().keys.count("openai")) << "held until the keys are read";
  ai.start();
  f.loop.runUntilIdle();
  EXPECT_EQ(ai.settings().keys, (CodeMap{{"anthropic", "a-1"}, {"openai", "o-1"}}));
  EXPECT_EQ(f.storedKeys(), json::parse(secret({{"anthropic", "a-1"}, {"openai", "o-1"}})));
}

TEST(AiSettingsFeature, KeysFoundInTheRecordMoveToTheCredentialStore) {
  Fixture f;
  f.records.texts[kRecord] = record({{"activeProvider", "openai"},
                                     {"keys", {{"openai", "sk-plain"}, {"gemini", "g-plain"}}},
                                     {"researchKeys", {{"exa", "exa-plain"}}}});
  f.credentials.secrets[kAccount] = secret({{"gemini", "g-newer"}});
  AiSettingsFeature& ai = f.started();
  EXPECT_EQ(f.storedKeys(), json::parse(secret({{"gemini", "g-newer"}, {"openai", "sk-plain"}},
                                               {{"exa", "exa-plain"}})))
      << "the credential store's key wins over the record's";
  EXPECT_EQ(f.records.texts.at(kRecord).find("plain"), std::string::npos)
      << f.records.texts.at(kRecord);
  EXPECT_FALSE(f.recordState().contains("keys"));
  EXPECT_EQ(f.recordState()["activeProvider"], "openai");
  EXPECT_EQ(ai.activeConfig()->apiKey, "sk-plain");
}

TEST(AiSettingsFeature, KeysStayInTheRecordWhenTheCredentialStoreRefusesThem) {
  Fixture f;
  f.records.texts[kRecord] = record({{"keys", {{"openai", "sk-plain"}}}});
  f.credentials.writeError = Error::io(std::string(ports::kWriteFailed) + " locked");
  AiSettingsFeature& ai = f.started();
  EXPECT_EQ(f.recordState()["keys"], json({{"openai", "sk-plain"}}))
      << "never removed before they are kept elsewhere";
  EXPECT_EQ(ai.activeConfig()->apiKey, "sk-plain") << "usable for this launch";
  ai.setContextLevel("high");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.recordState()["contextLevel"], "high");
  EXPECT_EQ(f.recordState()["keys"], json({{"openai", "sk-plain"}})) << "nor by a later change";
  // Another account: they go with the rest.
  ai.ownerKnown("u-2");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.records.texts.at(kRecord), recordText(AiSettings{}));
}

TEST(AiSettingsFeature, AKeyThatCannotBeKeptIsReportedOnTheSaveStatus) {
  Fixture f;
  AiSettingsFeature& ai = f.started();
  f.credentials.writeError = Error::io(std::string(ports::kWriteFailed) + " locked");
  ai.setKey("gemini", "g-1");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.saveStatus.current().status, frame::SaveState::Error);
  EXPECT_EQ(f.saveStatus.current().scope, frame::SaveScope::Settings);
  EXPECT_TRUE(ai.activeConfig()) << "the key holds for this launch";
}

TEST(AiSettingsFeature, ADamagedRecordReadsAsTheDefaultsAndTheNextChangeRewritesIt) {
  Fixture f;
  f.records.texts[kRecord] = "{\"state\": {\"activeProvider\": \"openai\"";
  AiSettingsFeature& ai = f.started();
  EXPECT_EQ(ai.settings(), AiSettings{});
  ai.setContextLevel("low");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.recordState()["contextLevel"], "low");
}

TEST(AiSettingsFeature, TheOwnerCheckResetsSettingsMadeForAnotherAccount) {
  struct Row {
    const char* label;
    std::optional<std::string> marker;
    bool reset;
  };
  for (const Row& row : {Row{"the same account", "u-1", false}, Row{"another account", "u-0", true},
                         Row{"no marker yet", std::nullopt, true}}) {
    SCOPED_TRACE(row.label);
    Fixture f;
    f.records.texts[kRecord] =
        record({{"activeProvider", "openai"}, {"models", {{"openai", "gpt-5.5"}}}});
    if (row.marker) {
      f.records.texts[kOwner] = *row.marker;
    }
    f.credentials.secrets[kAccount] = secret({{"openai", "sk-1"}}, {{"exa", "e-1"}});
    AiSettingsFeature& ai = f.started();
    ai.ownerKnown("u-1");
    f.loop.runUntilIdle();
    EXPECT_EQ(f.records.texts.at(kOwner), "u-1");
    if (row.reset) {
      EXPECT_EQ(ai.settings(), AiSettings{});
      EXPECT_EQ(f.credentials.secrets.count(kAccount), 0u) << "keys removed from the store";
      EXPECT_EQ(f.recordState(), json::parse(recordText(AiSettings{}))["state"]);
      EXPECT_FALSE(f.shown.back().hasKey.at("openai"));
    } else {
      EXPECT_EQ(ai.settings().models.at("openai"), "gpt-5.5");
      EXPECT_TRUE(ai.activeConfig());
      EXPECT_EQ(f.records.writes, std::vector<std::string>{}) << "nothing to write";
    }
  }
}

TEST(AiSettingsFeature, ANewAccountsPreferencesApplyAfterTheReset) {
  Fixture f;
  f.records.texts[kOwner] = "u-old";
  f.records.texts[kRecord] =
      record({{"activeProvider", "openai"},
              {"models", {{"openai", "gpt-5.5"}, {"gemini", "gemini-2.5-pro"}}},
              {"contextLevel", "high"}});
  f.credentials.secrets[kAccount] = secret({{"openai", "sk-old"}});
  AiSettingsFeature& ai = f.started();
  Result<AiPreferences> synced = AiPreferences::fromJson(
      {{"models", {{"anthropic", "claude-opus-5"}}}, {"useWrendleRouter", false}});
  ASSERT_TRUE(synced.ok());
  ai.applyPreferences(*synced);
  EXPECT_EQ(ai.settings().models.size(), 2u) << "waits for the owner check";

  ai.ownerKnown("u-new");
  f.loop.runUntilIdle();
  EXPECT_EQ(ai.settings().models, (CodeMap{{"anthropic", "claude-opus-5"}}));
  EXPECT_FALSE(ai.settings().useWrendleRouter);
  EXPECT_EQ(ai.settings().contextLevel, "medium");
  EXPECT_EQ(ai.settings().activeProvider, "gemini");
  EXPECT_TRUE(ai.settings().keys.empty());
  EXPECT_EQ(f.recordState()["models"], json({{"anthropic", "claude-opus-5"}}));

  // Once checked, preferences apply at once; the same owner again changes nothing.
  ai.applyPreferences(*AiPreferences::fromJson({{"contextLevel", "low"}}));
  EXPECT_EQ(ai.settings().contextLevel, "low");
  ai.ownerKnown("u-new");
  EXPECT_EQ(ai.settings().contextLevel, "low");
}

// An intent of the first page generation through the core.
Result<json> intent(client::testing::CoreFixture& f, const std::string& name, json args) {
  args["gen"] = 1;
  return f.intent(name, std::move(args));
}

TEST(AiSettingsStore, IntentsRefuseWhatTheSettingsDoNotOffer) {
  client::testing::CoreFixture f;
  f.core.pageLoaded();
  f.loop.runUntilIdle();
  struct Refusal {
    const char* intent;
    json args;
  };
  const Refusal refusals[] = {
      {"ai.setActiveProvider", {{"provider", "mistral"}}},
      {"ai.setActiveProvider", json::object()},
      {"ai.setKey", {{"provider", "tavily"}, {"key", "k"}}},
      {"ai.setKey", {{"provider", "openai"}, {"key", std::string(kMaxKeyBytes + 1, 'k')}}},
      {"ai.setModel", {{"provider", "openai"}, {"model", "claude-opus-5"}}},
      {"ai.setReasoningEffort", {{"provider", "anthropic"}, {"effort", "high"}}},
      {"ai.setReasoningEffort", {{"provider", "openai"}, {"effort", "maximal"}}},
      {"ai.setContextLevel", {{"level", "extreme"}}},
      {"ai.setUseWrendleRouter", {{"enabled", "on"}}},
      {"ai.setActiveResearchProvider", {{"provider", "google"}}},
      {"ai.setResearchKey", {{"provider", "openai"}, {"key", "k"}}},
      {"ai.applyPreferences", {{"preferences", "all"}}},
      {"ai.applyPreferences", json::object()},
  };
  for (const Refusal& bad : refusals) {
    Result<json> answer = intent(f, bad.intent, bad.args);
    ASSERT_FALSE(answer.ok()) << bad.intent << " " << bad.args.dump();
    EXPECT_EQ(answer.error().kind, ErrorKind::Invalid);
  }
  EXPECT_EQ(f.core.aiSettings().settings(), AiSettings{}) << "nothing changed";
}

TEST(AiSettingsStore, IntentsChangeTheSettingsAndAChatTurnCarriesTheirConfig) {
  client::testing::CoreFixture f;
  f.core.pageLoaded();
  f.loop.runUntilIdle();
  const auto ok = [&f](const char* name, json args) {
    Result<json> answer = intent(f, name, std::move(args));
    EXPECT_TRUE(answer.ok()) << name << ": " << (answer.ok() ? "" : answer.error().message);
  };
  ok("ai.setModel", {{"provider", "openai"}, {"model", "gpt-5.6-terra"}});
  ok("ai.setReasoningEffort", {{"provider", "openai"}, {"effort", "medium"}});
  ok("ai.setKey", {{"provider", "openai"}, {"key", " sk-zq9-1 "}});
  ok("ai.setActiveResearchProvider", {{"provider", "exa"}});
  ok("ai.setResearchKey", {{"provider", "exa"}, {"key", "exa-zq9-2"}});
  ok("ai.setUseWrendleRouter", {{"enabled", false}});
  ok("ai.setContextLevel", {{"level", "low"}});

  const AiSettingsView& store = f.core.generation()->aiSettings.state();
  EXPECT_EQ(store.activeProvider, "openai");
  EXPECT_TRUE(store.hasKey.at("openai"));
  EXPECT_EQ(store.contextLevel, "low");
  for (const json& message : f.sink.messages) {
    EXPECT_EQ(message.dump().find("zq9"), std::string::npos) << "a key reached the page";
  }

  // The turn's standing fields are refreshed when it is sent (it fails: nobody is signed in).
  ok("chat.send", {{"text", "Hello"}, {"fields", nullptr}});
  const chat::StandingFields& standing = f.core.chat().instance().standingFields();
  EXPECT_EQ(standing.config, json({{"provider", "openai"},
                                   {"apiKey", "sk-zq9-1"},
                                   {"model", "gpt-5.6-terra"},
                                   {"reasoningEffort", "medium"}}));
  EXPECT_EQ(standing.researchConfig, json({{"provider", "exa"}, {"apiKey", "exa-zq9-2"}}));
  EXPECT_FALSE(standing.useWrendleRouter);
  const json body = json::parse(chat::composeTurnBody({}, standing, json::object()));
  EXPECT_EQ(body["config"]["apiKey"], "sk-zq9-1");
  EXPECT_EQ(body["researchConfig"]["provider"], "exa");

  // Without a key the turn asks for the service's own model.
  ok("ai.setKey", {{"provider", "openai"}, {"key", "   "}});
  ok("ai.setActiveResearchProvider", {{"provider", "none"}});
  ok("chat.clearError", json::object());
  ok("chat.send", {{"text", "Again"}, {"fields", nullptr}});
  EXPECT_TRUE(f.core.chat().instance().standingFields().config.is_null());
  EXPECT_EQ(f.core.chat().instance().standingFields().researchConfig, json(nullptr));
}

TEST(AiSettingsStore, PublishesTheCatalogueAndTheSettingsWithoutKeys) {
  AiSettings configured;
  configured.activeProvider = "openai";
  configured.keys = {{"openai", "sk-1"}};
  configured.models = {{"openai", "gpt-5.5"}};
  configured.reasoningEfforts = {{"openai", "high"}};
  configured.contextLevel = "high";
  configured.useWrendleRouter = false;
  configured.activeResearchProvider = "tavily";
  configured.researchKeys = {{"tavily", "t-1"}};
  const json fresh = toJson(viewOf(AiSettings{}, false));
  const json catalogue = fresh["catalogue"];
  EXPECT_EQ(catalogue["providers"].size(), 7u);
  EXPECT_EQ(catalogue["providers"][0]["models"][0],
            json({{"code", "gpt-5.4-nano"}, {"label", "GPT-5.4 Nano"}, {"reasoning", true}}));
  EXPECT_EQ(catalogue["reasoningEfforts"][0]["label"], i18n::tr("Default").toJson());
  EXPECT_EQ(catalogue["contextLevels"].size(), 3u);
  store::testing::expectStoreShape(
      "aiSettings", {{"fresh", fresh}, {"configured", toJson(viewOf(configured, true))}});
}

} // namespace
} // namespace wrendle::client::ai
