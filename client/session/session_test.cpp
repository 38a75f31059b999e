// The session on the fake clock, against an identity provider kept in memory behind the fake
// HTTP client, the fake credential store, relay and browser.
#include "base/log.hpp"
#include "base/runtime/manual_loop.hpp"
#include "client/ports/fake_browser.hpp"
#include "client/ports/fake_credential_store.hpp"
#include "client/ports/fake_http_client.hpp"
#include "client/ports/fake_sign_in_relay.hpp"
#include "client/session/session.hpp"
#include "client/session/session_test_support.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace wrendle::client::session {
namespace {

using namespace testing;
using ports::FakeHttpClient;
using runtime::Millis;
using runtime::Task;

TEST(SessionSignIn, CompleteFlowStoresTheRefreshTokenAndLogsNoSecret) {
  log::ScopedTestSink sink;
  Fixture f;
  ASSERT_TRUE(f.signIn().ok());
  EXPECT_TRUE(f.session.signedIn());
  EXPECT_EQ(f.store.secrets["production"], "rt-1");
  const std::string& url = f.browser.opened.at(0);
  EXPECT_TRUE(url.starts_with("https://id.example/authorize?response_type=code&client_id="
                              "client-abcdefghij&redirect_uri=http%3A%2F%2F127.0.0.1%3A5280%2F"
                              "callback&scope=openid+profile+email+offline_access&state="))
      << url;
  auto form = parseQuery(f.provider.tokenForms.at(0));
  ASSERT_EQ(form.size(), 5u);
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(form[1].second, "c1");
  EXPECT_EQ(form[2].second, "http://127.0.0.1:5280/callback");
  EXPECT_EQ(form[4].first, "code_verifier");
  auto challenge = paramValue(parseQuery(url.substr(url.find('?') + 1)), "code_challenge");
  EXPECT_EQ(challenge, codeChallengeS256(form[4].second));

  Result<std::optional<std::string>> token = runtime::runSync(f.loop, f.session.readAccessToken());
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token->value_or(""), "at-1");
  EXPECT_TRUE(sink->contains("session", "signIn: stored 4 chars in keychain[production], access "
                                        "token valid 3600s"));
  for (const auto& record : sink->records()) {
    EXPECT_EQ(record.message.find("rt-1"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("at-1"), std::string::npos) << record.message;
  }
}

TEST(SessionSignIn, FailuresOfTheRedirectAndTheExchange) {
  struct Row {
    const char* label;
    std::function<void(Fixture&)> setup;
    std::function<std::string(const std::string&)> reply;
    std::string message;
    int tokenRequests;
  };
  const std::string longBody = std::string(150, 'x') + std::string(100, 'y');
  const Row rows[] = {
      {"error without description", [](Fixture&) {},
       [](const std::string& s) { return "error=access_denied&state=" + s; },
       "The sign-in was refused (access_denied).", 0},
      {"error with description", [](Fixture&) {},
       [](const std::string& s) { return "error=x&error_description=No+thanks&state=" + s; },
       "No thanks", 0},
      {"foreign state", [](Fixture&) {},
       [](const std::string&) { return "code=c1&state=someone-else"; },
       "The sign-in came back with the wrong state and was discarded.", 0},
      {"forged description with a foreign state", [](Fixture&) {},
       [](const std::string&) { return "error=x&error_description=Call+us&state=forged"; },
       "The sign-in came back with the wrong state and was discarded.", 0},
      {"no code", [](Fixture&) {}, [](const std::string& s) { return "state=" + s; },
       "The sign-in came back without a code.", 0},
      {"exchange answered 500 with a long body",
       [&longBody](Fixture& f) {
         f.provider.tokenStatus = 500;
         f.provider.failureBody = longBody;
       },
       [](const std::string& s) { return "code=c&state=" + s; },
       "The token exchange failed (500). " + std::string(150, 'x') + std::string(50, 'y'), 1},
      {"exchange answered an HTML page",
       [](Fixture& f) { f.provider.tokenBody = "<html><body>Welcome</body></html>"; },
       [](const std::string& s) { return "code=c&state=" + s; },
       "The token exchange returned no access token.", 1},
      {"no refresh token", [](Fixture& f) { f.provider.rotate = false; },
       [](const std::string& s) { return "code=c&state=" + s; }, std::string(kNoRefreshToken), 1},
  };
  for (const auto& row : rows) {
    Fixture f;
    row.setup(f);
    Result<void> r = f.signIn(row.reply);
    ASSERT_FALSE(r.ok()) << row.label;
    EXPECT_EQ(r.error().message, row.message) << row.label;
    EXPECT_EQ(f.tokenRequests(), row.tokenRequests) << row.label;
    EXPECT_FALSE(f.session.signedIn()) << row.label;
    EXPECT_TRUE(f.store.secrets.empty()) << row.label;
  }
}

TEST(SessionSignIn, BrowserAndRelayFailuresEndTheSignIn) {
  Fixture f;
  f.browser.openError = Error::io("no browser");
  Result<void> r = f.signIn();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "no browser");

  Fixture g;
  g.relay.beginError = Error::io(std::string(ports::kNoFreePort) + "in use");
  Result<void> busy = g.signIn();
  ASSERT_FALSE(busy.ok());
  EXPECT_TRUE(busy.error().message.starts_with(ports::kNoFreePort));
  EXPECT_TRUE(g.browser.opened.empty());
}

TEST(SessionSignIn, AVaultThatCannotBeWrittenFailsButKeepsTheTokensForNow) {
  Fixture f;
  f.store.writeError = Error::io("could not write to the keychain: locked");
  Result<void> r = f.signIn();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "could not write to the keychain: locked");
  EXPECT_TRUE(f.session.signedIn());
}

TEST(SessionTokens, CachedTokenUsedUntilSixtySecondsBeforeExpiry) {
  struct Row {
    const char* label;
    Millis elapsed;
    int tokenRequestsAfter;
  };
  const Row rows[] = {
      {"61 s left: the cached token", Millis((3600 - 61) * 1000), 1},
      {"59 s left: a refresh", Millis((3600 - 59) * 1000), 2},
  };
  for (const auto& row : rows) {
    Fixture f;
    ASSERT_TRUE(f.signIn().ok());
    f.loop.advance(row.elapsed);
    auto token = runtime::runSync(f.loop, f.session.readAccessToken());
    ASSERT_TRUE(token.ok()) << row.label;
    EXPECT_EQ(f.tokenRequests(), row.tokenRequestsAfter) << row.label;
    EXPECT_EQ(token->value_or(""), row.tokenRequestsAfter == 1 ? "at-1" : "at-2") << row.label;
  }
}

TEST(SessionTokens, AnAnswerWithoutLifetimeLivesAnHour) {
  Fixture f;
  f.provider.withExpiry = false;
  ASSERT_TRUE(f.signIn().ok());
  f.loop.advance(Millis((3600 - 61) * 1000));
  ASSERT_TRUE(runtime::runSync(f.loop, f.session.readAccessToken()).ok());
  EXPECT_EQ(f.tokenRequests(), 1);
  f.loop.advance(Millis(2000));
  ASSERT_TRUE(runtime::runSync(f.loop, f.session.readAccessToken()).ok());
  EXPECT_EQ(f.tokenRequests(), 2);
}

TEST(SessionTokens, TenSimultaneousReadersShareOneRefresh) {
  Fixture f;
  ASSERT_TRUE(f.signIn().ok());
  f.loop.advance(Millis(3600 * 1000));
  f.http.hold();
  std::vector<Outcome<std::optional<std::string>>> readers;
  for (int i = 0; i < 10; ++i) {
    readers.push_back(f.start(f.session.readAccessToken()));
  }
  EXPECT_EQ(f.http.heldCount(), 1u);
  f.http.release();
  f.loop.runUntilIdle();
  EXPECT_EQ(f.tokenRequests(), 2); // the sign-in's and the one refresh
  for (const auto& reader : readers) {
    ASSERT_TRUE(reader.done());
    ASSERT_TRUE(reader.result().ok());
    EXPECT_EQ(reader.result()->value_or(""), "at-2");
  }
}

TEST(SessionTokens, WhatARefreshWritesToTheVault) {
  struct Row {
    const char* label;
    bool rotate;
    bool same;
    std::vector<std::string> callsAfterSignIn;
    std::string stored;
  };
  const Row rows[] = {
      {"rotated: stored", true, false, {"write production"}, "rt-2"},
      {"none: nothing written", false, false, {}, "rt-1"},
      {"the same: nothing written", true, true, {}, "rt-1"},
  };
  for (const auto& row : rows) {
    Fixture f;
    ASSERT_TRUE(f.signIn().ok());
    f.store.calls.clear();
    f.provider.rotate = row.rotate;
    f.provider.sameRefresh = row.same;
    auto token = runtime::runSync(f.loop, f.session.refreshAccessToken());
    ASSERT_TRUE(token.ok()) << row.label;
    EXPECT_EQ(f.store.calls, row.callsAfterSignIn) << row.label;
    EXPECT_EQ(f.store.secrets["production"], row.stored) << row.label;
    // The next refresh presents what is now current.
    (void)runtime::runSync(f.loop, f.session.refreshAccessToken());
    EXPECT_EQ(paramValue(parseQuery(f.provider.tokenForms.back()), "refresh_token"), row.stored)
        << row.label;
  }
}

TEST(SessionTokens, ARefusedRefreshEndsTheSessionUnlessOvertaken) {
  Fixture f;
  ASSERT_TRUE(f.signIn().ok());
  f.provider.tokenStatus = 400;
  auto ended = runtime::runSync(f.loop, f.session.refreshAccessToken());
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().message, kSessionEnded);
  EXPECT_FALSE(f.session.signedIn());
  EXPECT_TRUE(f.store.secrets.empty());
  auto none = runtime::runSync(f.loop, f.session.readAccessToken());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  // Overtaken: a sign-in's exchange is answered just before a refused refresh of the old token.
  Fixture g;
  ASSERT_TRUE(g.signIn().ok());
  g.http.hold();
  Outcome<void> signIn = g.start(g.session.signIn());
  std::string url = g.browser.opened.back();
  auto state = paramValue(parseQuery(url.substr(url.find('?') + 1)), "state");
  g.relay.redirect("code=c2&state=" + state.value_or(""));
  g.loop.runUntilIdle();
  auto refresh = g.start(g.session.refreshAccessToken());
  ASSERT_EQ(g.http.heldCount(), 2u);
  g.provider.refuseRefresh = true;
  g.http.release();
  g.loop.runUntilIdle();
  ASSERT_TRUE(signIn.done() && refresh.done());
  ASSERT_TRUE(signIn.result().ok());
  ASSERT_FALSE(refresh.result().ok());
  EXPECT_EQ(refresh.result().error().message, kOvertaken);
  EXPECT_TRUE(g.session.signedIn());
  EXPECT_EQ(g.store.secrets["production"], "rt-2");
  auto token = runtime::runSync(g.loop, g.session.readAccessToken());
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token->value_or(""), "at-2");
}

TEST(SessionRestore, FromTheVault) {
  struct Row {
    const char* label;
    std::optional<std::string> stored;
    std::optional<Error> readError;
    int refreshStatus;
    bool restored;
    bool vaultKept;
  };
  const Row rows[] = {
      {"a good token", "rt-0", std::nullopt, 200, true, true},
      {"nothing stored", std::nullopt, std::nullopt, 200, false, false},
      {"an unreadable vault signs out cleanly", "rt-0",
       Error::io("could not read the keychain: broken"), 200, false, true},
      {"a token the provider refuses is cleared", "rt-0", std::nullopt, 400, false, false},
  };
  for (const auto& row : rows) {
    Fixture f;
    if (row.stored) {
      f.store.secrets["production"] = *row.stored;
    }
    f.store.readError = row.readError;
    f.provider.tokenStatus = row.refreshStatus;
    auto restored = runtime::runSync(f.loop, f.session.restore());
    ASSERT_TRUE(restored.ok()) << row.label;
    EXPECT_EQ(*restored, row.restored) << row.label;
    EXPECT_EQ(f.session.signedIn(), row.restored) << row.label;
    EXPECT_EQ(f.store.secrets.count("production") == 1, row.vaultKept) << row.label;
  }
}

TEST(SessionRestore, ReadersWithoutATokenRestoreOnceThenUseIt) {
  Fixture f;
  f.store.secrets["production"] = "rt-0";
  std::vector<Outcome<std::optional<std::string>>> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(f.start(f.session.readAccessToken()));
  }
  f.loop.runUntilIdle();
  for (const auto& reader : readers) {
    ASSERT_TRUE(reader.done() && reader.result().ok());
    EXPECT_EQ(reader.result()->value_or(""), "at-1");
  }
  EXPECT_EQ(f.tokenRequests(), 1);
  EXPECT_EQ(std::count(f.store.calls.begin(), f.store.calls.end(), "read production"), 1);
}

TEST(SessionDiscovery, AFailureIsRetriedASuccessNeverRepeated) {
  struct Row {
    const char* label;
    int status;
    std::string body;
    std::string message;
  };
  const Row rows[] = {
      {"503", 503, "down",
       "https://svc.example does not publish an authorization server "
       "document (503)."},
      {"no endpoints", 200, R"({"issuer":"x"})",
       "https://svc.example published an authorization server document with no endpoints."},
      {"an HTML page", 200, "<!DOCTYPE html><html></html>",
       "https://svc.example published an authorization server document with no endpoints."},
      {"10 MB", 200, std::string(10 << 20, '{'),
       "https://svc.example published an authorization server document with no endpoints."},
  };
  for (const auto& row : rows) {
    Fixture f;
    const std::string good = f.provider.discoveryBody;
    f.provider.discoveryStatus = row.status;
    f.provider.discoveryBody = row.body;
    auto failed = runtime::runSync(f.loop, f.session.discover());
    ASSERT_FALSE(failed.ok()) << row.label;
    EXPECT_EQ(failed.error().message, row.message) << row.label;
    f.provider.discoveryStatus = 200;
    f.provider.discoveryBody = good;
    ASSERT_TRUE(runtime::runSync(f.loop, f.session.discover()).ok()) << row.label;
    ASSERT_TRUE(runtime::runSync(f.loop, f.session.discover()).ok()) << row.label;
    EXPECT_EQ(f.provider.discoveries, 2) << row.label;
  }
}

TEST(SessionDiscovery, UserinfoFromTheIssuersOpenIdConfiguration) {
  Fixture f;
  f.provider.discoveryBody = R"({"authorization_endpoint":"a","token_endpoint":"t",
    "issuer":"https://id.example"})";
  f.http.setRoute([&f](const ports::HttpRequest& r) -> Result<FakeHttpClient::Reply> {
    if (r.url == "https://id.example/.well-known/openid-configuration") {
      return FakeHttpClient::json(200, R"({"userinfo_endpoint":"https://id.example/me"})");
    }
    return f.provider.route(r);
  });
  auto doc = runtime::runSync(f.loop, f.session.discover());
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->userinfoEndpoint.value_or(""), "https://id.example/me");
}

TEST(SessionSignOut, ClearsMemoryAndVaultAndRevokesWhenOffered) {
  for (bool offered : {true, false}) {
    Fixture f;
    if (!offered) {
      f.provider.discoveryBody = R"({"authorization_endpoint":"https://id.example/authorize",
        "token_endpoint":"https://id.example/token"})";
    }
    ASSERT_TRUE(f.signIn().ok());
    ASSERT_TRUE(runtime::runSync(f.loop, f.session.signOut()).ok());
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.session.signedIn());
    EXPECT_TRUE(f.store.secrets.empty());
    EXPECT_EQ(f.provider.revoked,
              offered ? std::vector<std::string>{"rt-1"} : std::vector<std::string>{});
    auto token = runtime::runSync(f.loop, f.session.readAccessToken());
    ASSERT_TRUE(token.ok());
    EXPECT_FALSE(token->has_value());
  }
}

TEST(SessionProfile, FromUserinfoOnlyWhenSignedIn) {
  Fixture f;
  auto none = runtime::runSync(f.loop, f.session.fetchUserInfo());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(f.signIn().ok());
  auto profile = runtime::runSync(f.loop, f.session.fetchUserInfo());
  ASSERT_TRUE(profile.ok() && profile->has_value());
  EXPECT_EQ((*profile)->name, "Ann Lee");
  EXPECT_EQ(f.http.requests().back().headers.at(0),
            (std::pair<std::string, std::string>{"Authorization", "Bearer at-1"}));
  f.provider.userinfo = "not json";
  auto broken = runtime::runSync(f.loop, f.session.fetchUserInfo());
  ASSERT_TRUE(broken.ok());
  EXPECT_FALSE(broken->has_value());
}

TEST(SessionNetwork, FailuresKeepTheirKind) {
  Fixture f;
  ASSERT_TRUE(f.signIn().ok());
  f.http.setRoute([](const ports::HttpRequest&) -> Result<FakeHttpClient::Reply> {
    return Error::offline("could not connect");
  });
  auto refresh = runtime::runSync(f.loop, f.session.refreshAccessToken());
  ASSERT_FALSE(refresh.ok());
  EXPECT_EQ(refresh.error().kind, ErrorKind::Offline);
  EXPECT_TRUE(f.session.signedIn()) << "being offline does not end the session";
  EXPECT_EQ(f.store.secrets["production"], "rt-1");
}

} // namespace
} // namespace wrendle::client::session
