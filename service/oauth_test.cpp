// The authorisation server over real loopback HTTP: discovery, the sign-in page and its form,
// the code exchange with PKCE, refresh-token rotation and its retry grace, sessions and their
// revocation, the sign-in limits, and the bearer checks of /api/v1/ and the connector.
#include "service/crypto.hpp"
#include "service/oauth_server.hpp"
#include "service/testing/service_harness.hpp"
#include "service/testing/store_rows.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace wrendle::service {
namespace {

using namespace testing;
using nlohmann::json;

constexpr int64_t kStart = 1740787200000; // 2025-03-01T00:00:00Z
constexpr const char* kEmail = "ada@example.com";
constexpr const char* kPassword = "correct horse battery";

// The decoded header (part 0) or claims (part 1) of a compact JWS.
json jwtPart(const std::string& token, int part) {
  const auto dot1 = token.find('.');
  const auto dot2 = token.find('.', dot1 + 1);
  const auto text = part == 0 ? token.substr(0, dot1) : token.substr(dot1 + 1, dot2 - dot1 - 1);
  const auto decoded = base64UrlDecode(text);
  return decoded ? json::parse(*decoded, nullptr, false) : json();
}

httplib::Params revokeForm(const std::string& token) {
  return {{"token", token}, {"client_id", "wrendle-desktop"}};
}

// A service configuration whose data lives on the row's store.
class OnEveryStore : public ::testing::TestWithParam<StoreKind> {
protected:
  ServiceConfig placed(ServiceConfig config = {}) {
    placeStore(GetParam(), config);
    return config;
  }
};

class OAuthTest : public OnEveryStore {
protected:
  void SetUp() override {
    ASSERT_TRUE(service_.service().addAccount(kEmail, "Ada Lovelace King", kPassword));
  }

  // An authorisation code and the verifier it was made for.
  std::pair<std::string, Pkce> code(AuthorizeParams params = {}) {
    Pkce pkce = makePkce();
    params.codeChallenge = pkce.challenge;
    auto redirect = authorize(*client_, params, kEmail, kPassword);
    EXPECT_TRUE(redirect) << (redirect ? "" : redirect.error().message);
    if (!redirect)
      return {"", pkce};
    EXPECT_EQ(redirect->count("iss") ? redirect->find("iss")->second : "", service_.origin());
    return {redirect->find("code")->second, pkce};
  }

  std::pair<int, json> exchange(const std::string& c, const std::string& verifier,
                                const std::string& redirectUri = AuthorizeParams{}.redirectUri) {
    return tokenRequest(*client_, {{"grant_type", "authorization_code"},
                                   {"code", c},
                                   {"redirect_uri", redirectUri},
                                   {"client_id", "wrendle-desktop"},
                                   {"code_verifier", verifier}});
  }

  std::pair<int, json> refresh(const std::string& token) {
    return tokenRequest(*client_, {{"grant_type", "refresh_token"},
                                   {"refresh_token", token},
                                   {"client_id", "wrendle-desktop"}});
  }

  // Status and WWW-Authenticate of an API call with these headers.
  std::pair<int, std::string> api(const httplib::Headers& headers) {
    auto res = client_->Get("/api/v1/workspace", headers);
    if (!res)
      return {0, ""};
    return {res->status, res->get_header_value("WWW-Authenticate")};
  }

  int revoke(const std::string& token) {
    auto res = client_->Post("/oauth/revoke", revokeForm(token));
    return res ? res->status : 0;
  }

  TempDir dir_;
  ManualClock clock_{kStart};
  RunningService service_{dir_.path(), clock_, placed()};
  std::unique_ptr<httplib::Client> client_ = service_.client();
};

INSTANTIATE_TEST_SUITE_P(Stores, OAuthTest, kEveryStore, storeRowName);

TEST_P(OAuthTest, DiscoveryNamesTheEndpointsOnTheServiceOrigin) {
  for (const char* path :
       {"/.well-known/oauth-authorization-server", "/.well-known/openid-configuration"}) {
    SCOPED_TRACE(path);
    auto res = client_->Get(path);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const json doc = json::parse(res->body);
    EXPECT_EQ(doc["issuer"], service_.origin());
    EXPECT_EQ(doc["authorization_endpoint"], service_.origin() + "/oauth/authorize");
    EXPECT_EQ(doc["token_endpoint"], service_.origin() + "/oauth/token");
    EXPECT_EQ(doc["userinfo_endpoint"], service_.origin() + "/oauth/userinfo");
    EXPECT_EQ(doc["code_challenge_methods_supported"], json::array({"S256"}));
    EXPECT_EQ(doc["revocation_endpoint"], service_.origin() + "/oauth/revoke");
    EXPECT_EQ(doc["authorization_response_iss_parameter_supported"], true);
  }
}

TEST_P(OAuthTest, SignInIssuesSignedTokensAndUserinfo) {
  auto tokens = signIn(*client_, kEmail, kPassword);
  ASSERT_TRUE(tokens) << tokens.error().message;
  EXPECT_EQ(tokens->expiresIn, 3600);
  EXPECT_FALSE(tokens->refreshToken.empty());

  const std::string& t = tokens->accessToken;
  EXPECT_EQ(jwtPart(t, 0)["typ"], "at+jwt");
  const json claims = jwtPart(t, 1);
  EXPECT_EQ(claims["iss"], service_.origin());
  EXPECT_EQ(claims["aud"], service_.origin());
  EXPECT_EQ(claims["azp"], "wrendle-desktop");
  EXPECT_EQ(claims["client_id"], "wrendle-desktop");
  EXPECT_EQ(claims["exp"], kStart / 1000 + 3600);
  EXPECT_TRUE(claims["sub"].is_string());
  EXPECT_TRUE(claims["sid"].is_string());

  auto info = client_->Get("/oauth/userinfo", bearer(t));
  ASSERT_TRUE(info);
  ASSERT_EQ(info->status, 200);
  const json profile = json::parse(info->body);
  EXPECT_EQ(profile["name"], "Ada Lovelace King");
  EXPECT_EQ(profile["given_name"], "Ada");
  EXPECT_EQ(profile["family_name"], "Lovelace King");
  EXPECT_EQ(profile["email"], kEmail);
  const std::string picture = profile["picture"];
  auto avatar = client_->Get(picture.substr(service_.origin().size()));
  ASSERT_TRUE(avatar);
  EXPECT_EQ(avatar->status, 200);
  EXPECT_NE(avatar->body.find(">AL<"), std::string::npos);
}

TEST_P(OAuthTest, CodeExchangeRefusals) {
  auto [goodCode, pkce] = code();
  auto [status, body] = exchange(goodCode, makePkce().verifier);
  EXPECT_EQ(status, 400) << "wrong verifier";
  EXPECT_EQ(body["error"], "invalid_grant");
  // The code was burnt by the failed attempt.
  EXPECT_EQ(exchange(goodCode, pkce.verifier).first, 400);

  auto [mismatched, pkce2] = code();
  EXPECT_EQ(exchange(mismatched, pkce2.verifier, "http://127.0.0.1:49153/callback").first, 400)
      << "redirect_uri must equal the one of the authorisation request";

  auto [late, pkce3] = code();
  clock_.advanceMs(61'000);
  EXPECT_EQ(exchange(late, pkce3.verifier).first, 400) << "codes live for a minute";

  EXPECT_EQ(exchange("no-such-code", pkce3.verifier).first, 400);
  auto [c4, pkce4] = code();
  auto [wrongClient, _] = tokenRequest(*client_, {{"grant_type", "authorization_code"},
                                                  {"code", c4},
                                                  {"redirect_uri", AuthorizeParams{}.redirectUri},
                                                  {"client_id", "someone-else"},
                                                  {"code_verifier", pkce4.verifier}});
  EXPECT_EQ(wrongClient, 401);
}

TEST_P(OAuthTest, ReusedCodeRevokesWhatItIssued) {
  auto [c, pkce] = code();
  auto [status, first] = exchange(c, pkce.verifier);
  ASSERT_EQ(status, 200);
  EXPECT_EQ(exchange(c, pkce.verifier).first, 400);
  auto [refreshStatus, body] = refresh(first["refresh_token"]);
  EXPECT_EQ(refreshStatus, 400) << "the refresh token from a replayed code is revoked";
  EXPECT_EQ(body["error"], "invalid_grant");
}

TEST_P(OAuthTest, RefreshRotatesAndReuseRevokesTheFamily) {
  auto tokens = signIn(*client_, kEmail, kPassword);
  ASSERT_TRUE(tokens);
  auto [status, rotated] = refresh(tokens->refreshToken);
  ASSERT_EQ(status, 200);
  const std::string next = rotated["refresh_token"];
  EXPECT_NE(next, tokens->refreshToken);
  EXPECT_EQ(rotated["expires_in"], 3600);

  clock_.advanceMs(kRefreshRetryGraceMs + 1);
  EXPECT_EQ(refresh(tokens->refreshToken).first, 400) << "an already rotated token";
  EXPECT_EQ(refresh(next).first, 400) << "the whole family is revoked after a reuse";

  // Another sign-in starts a family of its own.
  auto again = signIn(*client_, kEmail, kPassword);
  ASSERT_TRUE(again);
  EXPECT_EQ(refresh(again->refreshToken).first, 200);
}

TEST_P(OAuthTest, AuthorizationRequestChecks) {
  const struct {
    const char* label;
    std::string clientId;
    std::string redirectUri;
    std::string challenge;
    int status;        // of the authorisation page
    const char* error; // expected in the redirect when status is 302
  } rows[] = {
      {"loopback on another port", "wrendle-desktop", "http://127.0.0.1:5301/callback",
       makePkce().challenge, 200, nullptr},
      {"ipv6 loopback", "wrendle-desktop", "http://[::1]:6000/callback", makePkce().challenge, 200,
       nullptr},
      {"unknown client", "other-app", "http://127.0.0.1:5301/callback", makePkce().challenge, 400,
       nullptr},
      {"other path", "wrendle-desktop", "http://127.0.0.1:5301/other", makePkce().challenge, 400,
       nullptr},
      {"not loopback", "wrendle-desktop", "http://example.com:5301/callback", makePkce().challenge,
       400, nullptr},
      {"userinfo trick", "wrendle-desktop", "http://127.0.0.1:80@example.com/callback",
       makePkce().challenge, 400, nullptr},
      {"no PKCE", "wrendle-desktop", "http://127.0.0.1:5301/callback", "", 302, "invalid_request"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const httplib::Params q = {{"response_type", "code"},         {"client_id", row.clientId},
                               {"redirect_uri", row.redirectUri}, {"state", "s"},
                               {"code_challenge", row.challenge}, {"code_challenge_method", "S256"},
                               {"scope", "openid offline_access"}};
    auto res = client_->Get(httplib::append_query_params("/oauth/authorize", q));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    if (row.status != 302) {
      EXPECT_EQ(res->get_header_value("Location"), "");
    }
    if (row.error) {
      const std::string location = res->get_header_value("Location");
      EXPECT_EQ(location.rfind(row.redirectUri + "?", 0), 0u) << location;
      EXPECT_NE(location.find(std::string("error=") + row.error), std::string::npos);
      EXPECT_NE(location.find("state=s"), std::string::npos);
      httplib::Params query;
      httplib::detail::parse_query_text(location.substr(location.find('?') + 1), query);
      ASSERT_EQ(query.count("iss"), 1u) << "whose answer it is";
      EXPECT_EQ(query.find("iss")->second, service_.origin());
    }
  }
}

TEST_P(OAuthTest, SignInFormRefusals) {
  AuthorizeParams params;
  params.codeChallenge = makePkce().challenge;
  auto wrong = authorize(*client_, params, kEmail, "not the password");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().status, 401);
  EXPECT_NE(wrong.error().message.find("not right"), std::string::npos);

  // A form posted without the page's cookie is refused before any password check.
  httplib::Params form = {{"response_type", "code"},
                          {"client_id", params.clientId},
                          {"redirect_uri", params.redirectUri},
                          {"state", params.state},
                          {"code_challenge", params.codeChallenge},
                          {"code_challenge_method", "S256"},
                          {"scope", params.scope},
                          {"csrf", "forged"},
                          {"action", "signin"},
                          {"email", kEmail},
                          {"password", kPassword}};
  auto forged = client_->Post("/oauth/authorize", form);
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
}

TEST_P(OAuthTest, RepeatedFailuresAreRateLimitedForAWhile) {
  AuthorizeParams params;
  params.codeChallenge = makePkce().challenge;
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(authorize(*client_, params, kEmail, "guess " + std::to_string(i)).error().status,
              401);
  auto blocked = authorize(*client_, params, kEmail, kPassword);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().status, 429) << "even the right password waits";
  clock_.advanceMs(15 * 60'000 + 1);
  EXPECT_TRUE(authorize(*client_, params, kEmail, kPassword));
}

TEST_P(OAuthTest, ApiRefusesMissingBadForeignAndExpiredTokens) {
  auto tokens = signIn(*client_, kEmail, kPassword);
  ASSERT_TRUE(tokens);
  TempDir otherDir;
  RunningService other(otherDir.path(), clock_);
  ASSERT_TRUE(other.service().addAccount(kEmail, "Ada", kPassword));
  auto otherClient = other.client();
  auto foreign = signIn(*otherClient, kEmail, kPassword);
  ASSERT_TRUE(foreign);

  // One signature character changed (a full six bits of the signature).
  std::string tampered = tokens->accessToken;
  char& c = tampered[tampered.rfind('.') + 1];
  c = c == 'A' ? 'B' : 'A';
  // Without credentials the challenge names only the scheme; a refused token is named invalid.
  const std::string invalid = "Bearer error=\"invalid_token\"";
  const struct {
    const char* label;
    httplib::Headers headers;
    std::string challenge;
  } rows[] = {
      {"missing", {}, "Bearer"},
      {"not a token", bearer("garbage"), invalid},
      {"tampered", bearer(tampered), invalid},
      {"another service's key", bearer(foreign->accessToken), invalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(api(row.headers), (std::pair<int, std::string>{401, row.challenge}));
  }
  EXPECT_EQ(api(bearer(tokens->accessToken)).first, 200);
  clock_.advanceMs(3600'000);
  EXPECT_EQ(api(bearer(tokens->accessToken)), (std::pair<int, std::string>{401, invalid}))
      << "expired";
}

TEST_P(OAuthTest, EndedSessionsRefuseTheirTokens) {
  const struct {
    const char* label;
    // Ends the session of `t` (and answers its tokens), or fails the test.
    std::function<void(const Tokens& t)> end;
  } rows[] = {
      {"sign-out with the refresh token",
       [this](const Tokens& t) { EXPECT_EQ(revoke(t.refreshToken), 200); }},
      {"sign-out with the access token",
       [this](const Tokens& t) { EXPECT_EQ(revoke(t.accessToken), 200); }},
      {"rotated refresh token presented after the grace period",
       [this](const Tokens& t) {
         ASSERT_EQ(refresh(t.refreshToken).first, 200);
         clock_.advanceMs(kRefreshRetryGraceMs + 1);
         EXPECT_EQ(refresh(t.refreshToken).first, 400);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto bystander = signIn(*client_, kEmail, kPassword);
    auto tokens = signIn(*client_, kEmail, kPassword);
    ASSERT_TRUE(tokens && bystander);
    ASSERT_EQ(api(bearer(tokens->accessToken)).first, 200);
    row.end(*tokens);
    EXPECT_EQ(api(bearer(tokens->accessToken)),
              (std::pair<int, std::string>{401, "Bearer error=\"invalid_token\""}));
    EXPECT_EQ(refresh(tokens->refreshToken).first, 400);
    EXPECT_EQ(api(bearer(bystander->accessToken)).first, 200) << "another session goes on";
    EXPECT_EQ(refresh(bystander->refreshToken).first, 200);
  }
}

TEST_P(OAuthTest, ReusedCodeRefusesBothTokensOfItsSession) {
  auto [c, pkce] = code();
  auto [status, first] = exchange(c, pkce.verifier);
  ASSERT_EQ(status, 200);
  ASSERT_EQ(api(bearer(first["access_token"])).first, 200);
  EXPECT_EQ(exchange(c, pkce.verifier).first, 400);
  EXPECT_EQ(api(bearer(first["access_token"])).first, 401);
  EXPECT_EQ(refresh(first["refresh_token"]).first, 400);
}

TEST_P(OAuthTest, RevocationAnswersOkForWhatItCannotUndo) {
  EXPECT_EQ(revoke("no-such-token"), 200);
  auto other = client_->Post("/oauth/revoke", httplib::Params{{"token", "x"}, {"client_id", "x"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 401) << "an unknown client";
  auto empty = client_->Post("/oauth/revoke", httplib::Params{{"client_id", "wrendle-desktop"}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 400);
}

TEST_P(OAuthTest, BearerSchemeAndChallenge) {
  auto tokens = signIn(*client_, kEmail, kPassword);
  ASSERT_TRUE(tokens);
  auto [c, pkce] = code();
  auto [status, exchanged] = exchange(c, pkce.verifier);
  ASSERT_EQ(status, 200);
  const std::string idToken = exchanged.value("id_token", "");
  ASSERT_FALSE(idToken.empty());
  const std::string& t = tokens->accessToken;
  const std::string invalid = "Bearer error=\"invalid_token\"";
  const struct {
    const char* label;
    std::string header;
    int status;
    std::string challenge;
  } rows[] = {
      {"usual case", "Bearer " + t, 200, ""},
      {"lower case", "bearer " + t, 200, ""},
      {"upper case", "BEARER " + t, 200, ""},
      {"mixed case and two spaces", "bEaReR  " + t, 200, ""},
      {"no space", "Bearer" + t, 401, "Bearer"},
      {"another scheme", "Basic " + t, 401, "Bearer"},
      {"scheme only", "Bearer ", 401, "Bearer"},
      {"an ID token is not an access token", "Bearer " + idToken, 401, invalid},
      {"garbage", "bearer x.y.z", 401, invalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto [got, challenge] = api({{"Authorization", row.header}});
    EXPECT_EQ(got, row.status);
    EXPECT_EQ(challenge, row.challenge);
  }
}

TEST_P(OAuthTest, ScopesAreCutToTheSupportedOnesAndOpenIdGetsAnIdToken) {
  const struct {
    const char* label;
    std::string scope;
    std::string granted;
    bool idToken;
  } rows[] = {
      {"the desktop's scopes", "openid profile email offline_access",
       "openid profile email offline_access", true},
      {"made-up scopes dropped", "openid admin superuser offline_access", "openid offline_access",
       true},
      {"repeats dropped", "email email", "email", false},
      {"nothing we know", "admin", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    AuthorizeParams params;
    params.scope = row.scope;
    auto [c, pkce] = code(params);
    auto [status, body] = exchange(c, pkce.verifier);
    ASSERT_EQ(status, 200) << body.dump();
    EXPECT_EQ(body["scope"], row.granted);
    EXPECT_EQ(jwtPart(body["access_token"], 1)["scope"], row.granted);
    EXPECT_EQ(body.contains("id_token"), row.idToken);
    EXPECT_EQ(body.contains("refresh_token"),
              row.granted.find("offline_access") != std::string::npos);
  }
}

TEST_P(OAuthTest, IdTokenNamesTheClientAndEchoesTheNonce) {
  for (const std::string nonce : {"n-0S6_WzA2Mj", ""}) {
    SCOPED_TRACE("nonce '" + nonce + "'");
    AuthorizeParams params;
    params.scope = "openid";
    params.nonce = nonce;
    auto [c, pkce] = code(params);
    auto [status, body] = exchange(c, pkce.verifier);
    ASSERT_EQ(status, 200);
    const std::string id = body["id_token"];
    EXPECT_EQ(jwtPart(id, 0)["typ"], "JWT");
    const json claims = jwtPart(id, 1);
    EXPECT_EQ(claims["iss"], service_.origin());
    EXPECT_EQ(claims["aud"], "wrendle-desktop");
    EXPECT_EQ(claims["sub"], jwtPart(body["access_token"], 1)["sub"]);
    EXPECT_EQ(claims.value("nonce", ""), nonce);
  }
}

TEST_P(OAuthTest, RetriedRefreshWithinTheGraceGetsTheSameAnswer) {
  const struct {
    const char* label;
    int64_t delayMs;
    bool successorUsedFirst;
    bool sameAnswer; // else the session ends
  } rows[] = {
      {"at once", 0, false, true},
      {"at the end of the grace period", kRefreshRetryGraceMs, false, true},
      {"after the grace period", kRefreshRetryGraceMs + 1, false, false},
      {"after the new token was used", 0, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto tokens = signIn(*client_, kEmail, kPassword);
    ASSERT_TRUE(tokens);
    auto [status, first] = refresh(tokens->refreshToken);
    ASSERT_EQ(status, 200);
    std::string current = first["refresh_token"];
    if (row.successorUsedFirst) {
      auto [s2, second] = refresh(current);
      ASSERT_EQ(s2, 200);
      current = second["refresh_token"];
    }
    clock_.advanceMs(row.delayMs);
    auto [retryStatus, retry] = refresh(tokens->refreshToken);
    if (row.sameAnswer) {
      EXPECT_EQ(retryStatus, 200);
      EXPECT_EQ(retry, first);
      EXPECT_EQ(refresh(current).first, 200) << "the session goes on";
    } else {
      EXPECT_EQ(retryStatus, 400);
      EXPECT_EQ(refresh(current).first, 400) << "the session has ended";
    }
  }
}

TEST_P(OAuthTest, ConnectorTokensExpireAndEndWithTheirSession) {
  const struct {
    const char* label;
    std::function<void(const Tokens&)> after;
    int status;
  } rows[] = {
      {"fresh", [](const Tokens&) {}, 200},
      {"29 days on", [this](const Tokens&) { clock_.advanceMs(29 * 86'400'000LL); }, 200},
      {"expired", [this](const Tokens&) { clock_.advanceMs(kConnectorTokenTtlMs); }, 401},
      {"signed out", [this](const Tokens& t) { revoke(t.refreshToken); }, 401},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto tokens = signIn(*client_, kEmail, kPassword);
    ASSERT_TRUE(tokens);
    ApiSession session(service_.port(), tokens->accessToken);
    auto minted = session.post("/api/v1/connector/token", json::object());
    ASSERT_EQ(minted.status, 200) << minted.text;
    row.after(*tokens);
    auto res = client_->Get("/connector/v1/projects",
                            bearer(minted.json["connectorToken"].get<std::string>()));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    EXPECT_EQ(res->get_header_value("WWW-Authenticate"),
              row.status == 401 ? "Bearer error=\"invalid_token\"" : "");
  }
}

TEST_P(OAuthTest, ParallelGuessesAreCountedBeforeTheyAreChecked) {
  constexpr int kGuesses = 40;
  std::vector<int> statuses(kGuesses);
  std::vector<std::thread> threads;
  for (int i = 0; i < kGuesses; ++i)
    threads.emplace_back([&, i] {
      auto client = service_.client();
      AuthorizeParams params;
      params.codeChallenge = makePkce().challenge;
      auto res = authorize(*client, params, kEmail, "guess " + std::to_string(i));
      statuses[i] = res ? 302 : res.error().status;
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 10) << "checked";
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kGuesses - 10) << "refused";
}

TEST_P(OAuthTest, FailedSignInsBackOffRatherThanLockOut) {
  AuthorizeParams params;
  params.codeChallenge = makePkce().challenge;
  const auto attempt = [&](const char* password) {
    auto res = authorize(*client_, params, kEmail, password);
    return res ? 302 : res.error().status;
  };
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(attempt("wrong"), 401);
  const struct {
    const char* label;
    int64_t waitMs;
    const char* password;
    int status;
  } rows[] = {
      {"at once", 0, kPassword, 429},
      {"after the first wait", 30'000, "wrong", 401},
      {"the next wait is longer", 30'000, kPassword, 429},
      {"after the doubled wait", 30'000, kPassword, 302},
      {"a success clears the count", 0, "wrong", 401},
      {"and the next try is free", 0, kPassword, 302},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    clock_.advanceMs(row.waitMs);
    EXPECT_EQ(attempt(row.password), row.status);
  }
}

TEST(AttemptLimiter, KeysWaitAloneAndSuccessesGiveTheirAttemptBack) {
  AttemptLimiter limiter(2, 60'000, 1'000);
  EXPECT_EQ(limiter.reserve("a", 0), 0);
  EXPECT_EQ(limiter.reserve("a", 0), 0);
  EXPECT_EQ(limiter.reserve("a", 10), 990) << "the third waits a second after the latest";
  EXPECT_EQ(limiter.reserve("b", 10), 0) << "another key is not held up";
  limiter.giveBack("b", 10);
  EXPECT_EQ(limiter.reserve("a", 1'000), 0);
  EXPECT_EQ(limiter.reserve("a", 2'000), 1'000) << "then two seconds";
  limiter.forget("a");
  EXPECT_EQ(limiter.reserve("a", 2'000), 0);
  EXPECT_EQ(limiter.reserve("a", 2'000), 0);
  EXPECT_GT(limiter.reserve("a", 2'000), 0);
  EXPECT_EQ(limiter.reserve("a", 62'001), 0) << "attempts leave the window";
}

using OAuthTwoProcesses = OnEveryStore;
INSTANTIATE_TEST_SUITE_P(Stores, OAuthTwoProcesses, kEveryStore, storeRowName);

TEST_P(OAuthTwoProcesses, OneDatabaseOneKeyAndRevocationsReachEveryProcess) {
  TempDir dir;
  ManualClock clock{kStart};
  ServiceConfig config;
  config.origin = "http://service.test";
  config = placed(config);
  RunningService a(dir.path(), clock, config);
  ASSERT_TRUE(a.service().addAccount(kEmail, "Ada", kPassword));
  RunningService b(dir.path(), clock, config);
  auto clientA = a.client();
  auto clientB = b.client();
  auto tokens = signIn(*clientA, kEmail, kPassword);
  ASSERT_TRUE(tokens);
  auto atB = clientB->Get("/api/v1/workspace", bearer(tokens->accessToken));
  ASSERT_TRUE(atB);
  EXPECT_EQ(atB->status, 200) << "signed by the key both share";

  auto revoked = clientA->Post("/oauth/revoke", revokeForm(tokens->refreshToken));
  ASSERT_TRUE(revoked);
  ASSERT_EQ(revoked->status, 200);
  auto atA = clientA->Get("/api/v1/workspace", bearer(tokens->accessToken));
  ASSERT_TRUE(atA);
  EXPECT_EQ(atA->status, 401) << "at once where it was revoked";
  clock.advanceMs(kRevocationReloadMs);
  atB = clientB->Get("/api/v1/workspace", bearer(tokens->accessToken));
  ASSERT_TRUE(atB);
  EXPECT_EQ(atB->status, 401) << "within the reload interval elsewhere";
}

using OAuthSigningKey = OnEveryStore;
INSTANTIATE_TEST_SUITE_P(Stores, OAuthSigningKey, kEveryStore, storeRowName);

TEST_P(OAuthSigningKey, AKeyFileFromBeforeIsTakenOver) {
  TempDir dir;
  ManualClock clock{kStart};
  const std::string key = TokenSigner::generateSecretKey();
  std::filesystem::create_directories(dir.path());
  {
    std::FILE* f = std::fopen((dir.path() / "signing.key").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(key.data(), 1, key.size(), f);
    std::fclose(f);
  }
  std::filesystem::permissions(dir.path() / "signing.key", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
  RunningService service(dir.path(), clock, placed());
  auto client = service.client();
  auto jwks = client->Get("/.well-known/jwks.json");
  ASSERT_TRUE(jwks);
  EXPECT_EQ(json::parse(jwks->body)["keys"][0]["kid"], TokenSigner::fromSecretKey(key)->keyId());
}

using OAuthFirstRun = OnEveryStore;
INSTANTIATE_TEST_SUITE_P(Stores, OAuthFirstRun, kEveryStore, storeRowName);

TEST_P(OAuthFirstRun, FirstRunPageCreatesTheOnlyAccount) {
  TempDir dir;
  ManualClock clock{kStart};
  RunningService service(dir.path(), clock, placed());
  auto client = service.client();
  AuthorizeParams params;
  const Pkce pkce = makePkce();
  params.codeChallenge = pkce.challenge;
  auto created = authorize(*client, params, "Grace@Example.com", "a long password", "Grace H");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->find("state")->second, params.state);
  auto [status, body] = tokenRequest(*client, {{"grant_type", "authorization_code"},
                                               {"code", created->find("code")->second},
                                               {"redirect_uri", params.redirectUri},
                                               {"client_id", "wrendle-desktop"},
                                               {"code_verifier", pkce.verifier}});
  EXPECT_EQ(status, 200) << body.dump();
  // From now on the page signs in; the email was stored in lower case.
  EXPECT_TRUE(signIn(*client, "grace@example.com", "a long password"));
  EXPECT_EQ(service.service().store().auth().accountCount().value_or(0), 1);
}

TEST_P(OAuthFirstRun, TheFirstRunFormIsRefusedBeforeAnyHashingAndLimitedPerAddress) {
  TempDir dir;
  ManualClock clock{kStart};
  RunningService service(dir.path(), clock, placed());
  auto client = service.client();
  AuthorizeParams params;
  params.codeChallenge = makePkce().challenge;
  // Forms to correct still count: every post may reach the password hash.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(authorize(*client, params, "g@example.com", "short", "Grace").error().status, 400);
  EXPECT_EQ(authorize(*client, params, "g@example.com", "a long password", "Grace").error().status,
            429);
  clock.advanceMs(15 * 60'000);
  ASSERT_TRUE(authorize(*client, params, "g@example.com", "a long password", "Grace"));

  // With the account made, the first-run action is refused outright, however often.
  httplib::Params form = {{"response_type", "code"},
                          {"client_id", params.clientId},
                          {"redirect_uri", params.redirectUri},
                          {"state", params.state},
                          {"code_challenge", params.codeChallenge},
                          {"code_challenge_method", "S256"},
                          {"scope", params.scope},
                          {"csrf", std::string(43, 'c')},
                          {"action", "setup"},
                          {"name", "Mallory"},
                          {"email", "m@example.com"},
                          {"password", "a long password"}};
  for (int i = 0; i < 8; ++i) {
    auto res = client->Post("/oauth/authorize",
                            {{"Cookie", "wrendle_csrf=" + std::string(43, 'c')}}, form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  EXPECT_EQ(service.service().store().auth().accountCount().value_or(0), 1);
}

} // namespace
} // namespace wrendle::service
