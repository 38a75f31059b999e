// The `session` store and its feature: what the page sees through restore, sign-in, sign-out and
// a session the provider ends.
#include "client/session/session_store.hpp"
#include "client/session/session_test_support.hpp"
#include "client/store/store_shape.hpp"

#include <gtest/gtest.h>

namespace wrendle::client::session {
namespace {

using namespace testing;
using nlohmann::json;

struct StoreFixture {
  runtime::ManualLoop loop;
  ports::FakeHttpClient http{loop};
  ports::FakeCredentialStore store;
  ports::FakeSignInRelay relay{loop};
  ports::FakeBrowser browser;
  Provider provider;
  std::unique_ptr<SessionFeature> feature;
  std::unique_ptr<ui::PageStream> stream;
  std::unique_ptr<SessionStore> page;

  explicit StoreFixture(SessionSettings settings = Fixture::settings()) {
    http.setRoute([this](const ports::HttpRequest& r) { return provider.route(r); });
    feature = std::make_unique<SessionFeature>(loop, ports::Ports{http, store, relay, browser},
                                               std::move(settings));
    stream = std::make_unique<ui::PageStream>(1, [](std::string) {});
    page = std::make_unique<SessionStore>(*stream, *feature);
  }
  std::string status() const { return published().at("status").get<std::string>(); }
  json published() const { return stream->value(std::string(kSessionStore)); }

  void answerBrowser() {
    std::string url = browser.opened.back();
    auto state = paramValue(parseQuery(url.substr(url.find('?') + 1)), "state");
    relay.redirect("code=c&state=" + state.value_or(""));
    loop.runUntilIdle();
  }
};

TEST(SessionStore, StartUpRestoreDecidesTheFirstStatus) {
  for (bool stored : {true, false}) {
    StoreFixture f;
    if (stored) {
      f.store.secrets["production"] = "rt-0";
    }
    EXPECT_EQ(f.published().at("status"), "restoring");
    f.feature->start();
    f.loop.runUntilIdle();
    const json state = f.published();
    EXPECT_EQ(state.at("status"), stored ? "signed_in" : "signed_out");
    if (stored) {
      EXPECT_EQ(state.at("profile"),
                json({{"name", "Ann Lee"}, {"email", "a@x"}, {"picture", nullptr}}));
    } else {
      EXPECT_TRUE(state.at("profile").is_null());
    }
    EXPECT_EQ(state.dump().find("rt-"), std::string::npos) << "no token reaches the page";
    EXPECT_EQ(state.dump().find("at-"), std::string::npos) << "no token reaches the page";
  }
}

TEST(SessionStore, SignInSignOutAndAnEndedSession) {
  StoreFixture f;
  f.feature->start();
  f.loop.runUntilIdle();
  runtime::TaskScope scope;
  EXPECT_EQ(f.status(), "signed_out");
  scope.spawn(signInIntent(*f.feature));
  f.loop.runUntilIdle();
  EXPECT_EQ(f.status(), "signing_in");
  f.answerBrowser();
  EXPECT_EQ(f.status(), "signed_in");
  EXPECT_EQ(f.published().at("profile").at("name"), "Ann Lee");

  // The provider refuses the refresh token: the page follows to signed out.
  f.provider.tokenStatus = 400;
  f.loop.advance(runtime::Millis(3600 * 1000));
  auto token = runtime::runSync(f.loop, f.feature->session().readAccessToken());
  EXPECT_FALSE(token.ok());
  EXPECT_EQ(f.status(), "signed_out");

  // A failed sign-in keeps its message for the page.
  f.provider.tokenStatus = 200;
  scope.spawn(signInIntent(*f.feature));
  f.loop.runUntilIdle();
  f.relay.redirect("error=access_denied&state=forged");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.status(), "signed_out");
  EXPECT_EQ(f.published().at("error"),
            "The sign-in came back with the wrong state and was discarded.");

  scope.spawn(signInIntent(*f.feature));
  f.loop.runUntilIdle();
  f.answerBrowser();
  ASSERT_EQ(f.feature->state().status, SignInStatus::SignedIn);
  auto out = runtime::runSync(f.loop, signOutIntent(*f.feature));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(f.feature->state(),
            (SessionState{SignInStatus::SignedOut, std::nullopt, std::nullopt}));
  EXPECT_TRUE(f.store.secrets.empty());
}

TEST(SessionStore, PublishedShape) {
  SessionState signedIn{SignInStatus::SignedIn, std::nullopt,
                        UserProfile{"Ann Lee", "a@x", "https://p.example/a.png"}};
  SessionState failed{SignInStatus::SignedOut, "The sign-in was refused (access_denied).",
                      std::nullopt, false};
  store::testing::expectStoreShape("session", {{"restoring", toJson(SessionState{})},
                                               {"signed in", toJson(signedIn)},
                                               {"refused", toJson(failed)}});
}

TEST(SessionStore, ABuildWithoutClientIdCannotSignIn) {
  SessionSettings settings = Fixture::settings();
  settings.production.clientId.clear();
  StoreFixture f(settings);
  EXPECT_EQ(f.published().at("canSignIn"), false);
  auto r = runtime::runSync(f.loop, signInIntent(*f.feature));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, kNoClientId);
  EXPECT_TRUE(f.browser.opened.empty());
}

} // namespace
} // namespace wrendle::client::session
