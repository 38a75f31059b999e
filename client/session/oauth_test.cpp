#include "client/session/oauth.hpp"

#include <gtest/gtest.h>

namespace wrendle::client::session {
namespace {

TEST(Pkce, LengthsAlphabetAndKnownChallenge) {
  Pkce pkce = makePkce();
  EXPECT_EQ(pkce.verifier.size(), 43u);
  EXPECT_EQ(makeState().size(), 22u);
  EXPECT_EQ(pkce.verifier.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(makePkce().verifier, pkce.verifier);
  // The digest as Python's hashlib and base64 compute it.
  EXPECT_EQ(codeChallengeS256("dBjftJeZ4CVP-mJ92K9sQvLHCNTY2MFgaMtnAfbDFeI"),
            "abXIxPOigRHsBxIVDEZKmMRMBElMVUsjU7A7gkcqThs");
}

TEST(AuthorizeUrl, ParametersInOrderReplacingExistingOnes) {
  AuthorizeRequest request{"client-1", "http://127.0.0.1:5280/callback", std::string(kScope), "st",
                           "ch"};
  struct Row {
    const char* label;
    const char* endpoint;
    const char* expected;
  };
  const Row rows[] = {
      {"plain", "https://id.example/oauth/authorize",
       "https://id.example/oauth/authorize?response_type=code&client_id=client-1&redirect_uri="
       "http%3A%2F%2F127.0.0.1%3A5280%2Fcallback&scope=openid+profile+email+offline_access&"
       "state=st&code_challenge=ch&code_challenge_method=S256&prompt=login"},
      {"existing parameters kept or replaced in place",
       "https://id.example/a?x=1&prompt=none&state=a&state=b#frag",
       "https://id.example/a?x=1&prompt=login&state=st&response_type=code&client_id=client-1&"
       "redirect_uri=http%3A%2F%2F127.0.0.1%3A5280%2Fcallback&scope=openid+profile+email+"
       "offline_access&code_challenge=ch&code_challenge_method=S256#frag"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(buildAuthorizeUrl(row.endpoint, request), row.expected) << row.label;
  }
}

TEST(Callback, StateIsCheckedBeforeAnythingElseIsBelieved) {
  struct Row {
    const char* label;
    const char* query;
    const char* codeOrMessage;
    bool ok;
  };
  const Row rows[] = {
      {"code", "code=abc%2Bd&state=ours", "abc+d", true},
      {"error without description", "error=access_denied&state=ours",
       "The sign-in was refused (access_denied).", false},
      {"error with description", "error=x&error_description=Not+today&state=ours", "Not today",
       false},
      {"forged description with a foreign state",
       "error=x&error_description=Call+this+number&state=theirs",
       "The sign-in came back with the wrong state and was discarded.", false},
      {"no state at all", "code=abc",
       "The sign-in came back with the wrong state and was discarded.", false},
      {"foreign state with a code", "code=abc&state=theirs",
       "The sign-in came back with the wrong state and was discarded.", false},
      {"no code", "state=ours", "The sign-in came back without a code.", false},
      {"empty code", "code=&state=ours", "The sign-in came back without a code.", false},
  };
  for (const auto& row : rows) {
    Result<std::string> r = codeFromCallback(row.query, "ours");
    ASSERT_EQ(r.ok(), row.ok) << row.label;
    EXPECT_EQ(r.ok() ? *r : r.error().message, row.codeOrMessage) << row.label;
  }
}

TEST(Discovery, EndpointsRequiredOptionalFieldsTyped) {
  const std::string origin = "https://svc.example";
  const std::string noEndpoints =
      "https://svc.example published an authorization server document with no endpoints.";
  struct Row {
    const char* label;
    std::string body;
    bool ok;
  };
  const Row rows[] = {
      {"complete",
       R"({"authorization_endpoint":"https://a","token_endpoint":"https://t","userinfo_endpoint":"https://u","issuer":"https://i","revocation_endpoint":"https://r"})",
       true},
      {"no token endpoint", R"({"authorization_endpoint":"https://a"})", false},
      {"endpoint of the wrong type", R"({"authorization_endpoint":1,"token_endpoint":"https://t"})",
       false},
      {"not JSON", "<html><body>Bad gateway</body></html>", false},
      {"a list", "[]", false},
      {"10 MB of text", std::string(10 << 20, 'x'), false},
  };
  for (const auto& row : rows) {
    auto doc = parseDiscovery(origin, row.body);
    ASSERT_EQ(doc.ok(), row.ok) << row.label;
    if (!doc.ok()) {
      EXPECT_EQ(doc.error().message, noEndpoints) << row.label;
    }
  }
  auto typed = parseDiscovery(
      origin, R"({"authorization_endpoint":"a","token_endpoint":"t","userinfo_endpoint":7})");
  ASSERT_TRUE(typed.ok());
  EXPECT_FALSE(typed->userinfoEndpoint.has_value());
  EXPECT_FALSE(typed->revocationEndpoint.has_value());
  EXPECT_EQ(discoveryStatusFailure(origin, 503),
            "https://svc.example does not publish an authorization server document (503).");
}

TEST(TokenAnswer, FieldsAndMalformedAnswers) {
  struct Row {
    const char* label;
    const char* body;
    bool ok;
    std::optional<std::string> refresh;
    std::optional<std::int64_t> expiresIn;
  };
  const Row rows[] = {
      {"complete", R"({"access_token":"a","refresh_token":"r","expires_in":3600})", true, "r",
       3600},
      {"no refresh, no lifetime", R"({"access_token":"a"})", true, std::nullopt, std::nullopt},
      {"lifetime as text", R"({"access_token":"a","expires_in":"3600"})", true, std::nullopt,
       std::nullopt},
      {"negative lifetime", R"({"access_token":"a","expires_in":-5})", true, std::nullopt,
       std::nullopt},
      {"refresh of the wrong type", R"({"access_token":"a","refresh_token":5})", true, std::nullopt,
       std::nullopt},
      {"no access token", R"({"refresh_token":"r"})", false, {}, {}},
      {"access token of the wrong type", R"({"access_token":true})", false, {}, {}},
      {"not JSON", "Service Unavailable", false, {}, {}},
  };
  for (const auto& row : rows) {
    auto answer = parseTokenAnswer(row.body, kRefreshNoAccessToken);
    ASSERT_EQ(answer.ok(), row.ok) << row.label;
    if (!answer.ok()) {
      EXPECT_EQ(answer.error().message, kRefreshNoAccessToken) << row.label;
      continue;
    }
    EXPECT_EQ(answer->refreshToken, row.refresh) << row.label;
    EXPECT_EQ(answer->expiresIn, row.expiresIn) << row.label;
  }
}

TEST(TokenAnswer, FailureCarriesTheFirst200Characters) {
  std::string body(150, 'a');
  body += std::string(100, 'b');
  EXPECT_EQ(tokenExchangeFailure(500, body),
            "The token exchange failed (500). " + std::string(150, 'a') + std::string(50, 'b'));
  EXPECT_EQ(tokenExchangeFailure(400, ""), "The token exchange failed (400). ");
}

TEST(Query, DecodingAndFormEncodingRoundTrip) {
  Params params = parseQuery("a=1&b=x+y%21&c&&d=%zz&e=%C3%A9");
  Params expected{{"a", "1"}, {"b", "x y!"}, {"c", ""}, {"d", "%zz"}, {"e", "\xC3\xA9"}};
  EXPECT_EQ(params, expected);
  EXPECT_EQ(formEncode({{"grant_type", "refresh_token"}, {"refresh_token", "a+b/c=~"}}),
            "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3D%7E");
  EXPECT_EQ(parseQuery(formEncode(expected)), expected);
}

// base64url of the claims, as a token's middle segment.
std::string jwt(const std::string& claims) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (unsigned char c : claims) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      out += kAlphabet[(value >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  if (bits > 0) {
    out += kAlphabet[(value << (6 - bits)) & 63];
  }
  return "eyJhbGciOiJFZERTQSJ9." + out + ".c2ln";
}

TEST(DescribeAccessToken, ClaimsOrNone) {
  auto full = describeAccessToken(jwt(R"({"iss":"https://i","azp":"c","exp":1100})"), 1000);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->issuer, "https://i");
  EXPECT_EQ(full->authorisedParty, "c");
  EXPECT_EQ(full->seconds, 100);
  auto bare = describeAccessToken(jwt("{}"), 1000);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->issuer, "none");
  EXPECT_EQ(bare->authorisedParty, "none");
  EXPECT_FALSE(bare->seconds);
  for (const char* bad : {"", "opaque", "a.!!!.c", "a.bm90IGpzb24.c"}) {
    EXPECT_FALSE(describeAccessToken(bad, 1000)) << bad;
  }
}

TEST(UserProfile, NameRules) {
  struct Row {
    const char* label;
    const char* info;
    UserProfile expected;
  };
  const Row rows[] = {
      {"name",
       R"({"name":"Ann Lee","email":"a@x","picture":"https://p"})",
       {"Ann Lee", "a@x", "https://p"}},
      {"given and family",
       R"({"given_name":"Ann","family_name":"Lee","email":"a@x"})",
       {"Ann Lee", "a@x", std::nullopt}},
      {"empty name falls back",
       R"({"name":"","given_name":" Ann ","picture":""})",
       {"Ann", "", std::nullopt}},
      {"only family name", R"({"family_name":"Lee","given_name":5})", {"Lee", "", std::nullopt}},
      {"neither: the email", R"({"email":"a@x"})", {"a@x", "a@x", std::nullopt}},
      {"wrong types", R"({"name":1,"email":2,"picture":3})", {"", "", std::nullopt}},
  };
  for (const auto& row : rows) {
    auto profile = userProfileFromJson(json::parse(row.info));
    ASSERT_TRUE(profile) << row.label;
    EXPECT_EQ(*profile, row.expected) << row.label;
  }
  EXPECT_FALSE(userProfileFromJson(json::array()));
}

} // namespace
} // namespace wrendle::client::session
