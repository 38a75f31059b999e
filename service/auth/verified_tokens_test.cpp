// The bound of the checked-token cache: when full, expired tokens make room before live ones.
#include "service/auth/verified_tokens.hpp"

#include <gtest/gtest.h>

namespace wrendle::service {
namespace {

TEST(VerifiedTokensTest, AFullCacheDropsExpiredTokensFirst) {
  VerifiedTokens tokens(3);
  tokens.remember("live", {"acct-1", "sid-1", 200}, 100);
  tokens.remember("expired", {"acct-2", "sid-2", 150}, 100);
  tokens.remember("also live", {"acct-3", "sid-3", 300}, 100);
  // Full at 160 s: the token that expired at 150 s goes, the live ones stay.
  tokens.remember("new", {"acct-4", "sid-4", 400}, 160);
  EXPECT_FALSE(tokens.find("expired"));
  for (const char* kept : {"live", "also live", "new"})
    EXPECT_TRUE(tokens.find(kept)) << kept;
  const auto claims = tokens.find("live");
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->subject, "acct-1");
  EXPECT_EQ(claims->session, "sid-1");
  EXPECT_EQ(claims->expiresAtS, 200);
}

TEST(VerifiedTokensTest, AFullCacheOfLiveTokensStartsOver) {
  VerifiedTokens tokens(2);
  tokens.remember("a", {"acct", "sid", 500}, 100);
  tokens.remember("b", {"acct", "sid", 500}, 100);
  tokens.remember("c", {"acct", "sid", 500}, 100);
  EXPECT_FALSE(tokens.find("a"));
  EXPECT_FALSE(tokens.find("b"));
  EXPECT_TRUE(tokens.find("c"));
}

} // namespace
} // namespace wrendle::service
