// Several service processes over one PostgreSQL database: what one issues the other accepts,
// what one revokes the other refuses, and racing writers spread over both still give one winner
// per base. Each "process" is a whole service with its own store and connection pool, as behind
// a load balancer; only the database joins them.
#include "base/timestamp.hpp"
#include "service/oauth_server.hpp"
#include "service/pg/pg_store.hpp"
#include "service/pg/schema.hpp"
#include "service/testing/pg_server.hpp"
#include "service/testing/service_harness.hpp"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace wrendle::service {
namespace {

using namespace testing;
using nlohmann::json;

constexpr int64_t kStart = 1740787200000; // 2025-03-01T00:00:00Z

std::string newDatabase() {
  auto& server = PgServer::shared();
  const std::string name = server.freshName("shared");
  server.createDatabase(name);
  return server.uri(name);
}

class TwoProcessesTest : public ::testing::Test {
protected:
  static ServiceConfig config(const std::string& database) {
    ServiceConfig c;
    c.database = database;
    c.origin = "http://wrendle-service.test"; // one public origin in front of both
    return c;
  }

  void SetUp() override {
    ASSERT_TRUE(a_.service().addAccount("ada@example.com", "Ada", "password-ada"));
    auto tokens = signIn(*a_.client(), "ada@example.com", "password-ada");
    ASSERT_TRUE(tokens) << tokens.error().message;
    tokens_ = *tokens;
  }

  // Alternates between the two processes, as a round-robin balancer would.
  RunningService& process(int i) { return i % 2 == 0 ? a_ : b_; }

  std::string database_ = newDatabase();
  TempDir dirA_, dirB_;
  ManualClock clock_{kStart};
  RunningService a_{dirA_.path(), clock_, config(database_)};
  RunningService b_{dirB_.path(), clock_, config(database_)};
  Tokens tokens_;
};

TEST_F(TwoProcessesTest, WhatOneIssuesOrRevokesTheOtherHonours) {
  ApiSession onA(a_.port(), tokens_.accessToken), onB(b_.port(), tokens_.accessToken);
  // The access token signed by A verifies on B: the signing key is the database's.
  auto created = onA.post("/api/v1/projects", {{"name", "Shared"}, {"kind", "fiction"}});
  ASSERT_EQ(created.status, 200) << created.text;
  auto seen = onB.get("/api/v1/workspace");
  ASSERT_EQ(seen.status, 200) << seen.text;
  ASSERT_EQ(seen.json["projects"].size(), 1u);
  EXPECT_EQ(seen.json["projects"][0]["id"], created.json["id"]);

  // A refresh token rotated on B and retried at once on A gets B's answer again; presented on A
  // after the retry grace, it ends the session on both, its access token included.
  const httplib::Params refresh = {{"grant_type", "refresh_token"},
                                   {"refresh_token", tokens_.refreshToken},
                                   {"client_id", "wrendle-desktop"}};
  auto [rotatedStatus, rotated] = tokenRequest(*b_.client(), refresh);
  ASSERT_EQ(rotatedStatus, 200) << rotated.dump();
  auto [retriedStatus, retried] = tokenRequest(*a_.client(), refresh);
  EXPECT_EQ(retriedStatus, 200) << retried.dump();
  EXPECT_EQ(retried, rotated);
  clock_.advanceMs(kRefreshRetryGraceMs + 1);
  auto [reusedStatus, reused] = tokenRequest(*a_.client(), refresh);
  EXPECT_EQ(reusedStatus, 400) << reused.dump();
  auto [afterStatus, after] =
      tokenRequest(*b_.client(), {{"grant_type", "refresh_token"},
                                  {"refresh_token", rotated.value("refresh_token", "")},
                                  {"client_id", "wrendle-desktop"}});
  EXPECT_EQ(afterStatus, 400) << "the family was revoked through the other process";
  clock_.advanceMs(kRevocationReloadMs);
  EXPECT_EQ(onB.get("/api/v1/workspace").status, 401) << "and its access tokens with it";
}

TEST_F(TwoProcessesTest, RacingWritersOnBothOneWinnerPerBase) {
  constexpr int kWriters = 16;
  constexpr int kRounds = 4;
  ApiSession onA(a_.port(), tokens_.accessToken);
  auto project = onA.post("/api/v1/projects", {{"name", "Race"}, {"kind", "fiction"}});
  ASSERT_EQ(project.status, 200);
  auto doc = onA.post("/api/v1/projects/" + project.json["id"].get<std::string>() + "/documents",
                      {{"parentId", nullptr}, {"title", "Chapter"}, {"nodeKind", "document"}});
  ASSERT_EQ(doc.status, 200);
  const std::string path = "/api/v1/documents/" + doc.json["document"]["id"].get<std::string>();
  std::vector<std::unique_ptr<ApiSession>> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.push_back(std::make_unique<ApiSession>(process(i).port(), tokens_.accessToken));
  std::string base = onA.get(path).json["updatedAt"];
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<Answer> answers(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
      threads.emplace_back([&, i] {
        answers[i] = writers[i]->put(
            path + "/content",
            {{"contentJson", {{"type", "doc"}}},
             {"contentText", "round " + std::to_string(round) + " writer " + std::to_string(i)},
             {"updatedAt", base}});
      });
    for (auto& t : threads)
      t.join();
    int winners = 0;
    std::string winnerText, winnerAt;
    for (int i = 0; i < kWriters; ++i) {
      ASSERT_EQ(answers[i].status, 200) << answers[i].text;
      if (answers[i].json["ok"] == true) {
        ++winners;
        winnerText = "round " + std::to_string(round) + " writer " + std::to_string(i);
        winnerAt = answers[i].json["updatedAt"];
      }
    }
    ASSERT_EQ(winners, 1);
    EXPECT_GT(*parseTimestamp(winnerAt), *parseTimestamp(base));
    for (int p = 0; p < 2; ++p) {
      const json stored = ApiSession(process(p).port(), tokens_.accessToken).get(path).json;
      EXPECT_EQ(stored["contentText"], winnerText);
      EXPECT_EQ(stored["updatedAt"], winnerAt);
    }
    base = winnerAt;
  }
}

// Two creates that read the same "next place" or the same unused Idempotency-Key at once: the
// loser of each race runs again and sees the winner.
TEST_F(TwoProcessesTest, ConcurrentCreatesAndReplaysStayConsistent) {
  constexpr int kClients = 12;
  std::vector<Answer> plain(kClients), replayed(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      ApiSession s(process(i).port(), tokens_.accessToken);
      plain[i] = s.post("/api/v1/projects", {{"name", "P" + std::to_string(i)}});
      replayed[i] =
          s.post("/api/v1/projects", {{"name", "Once"}}, {{"Idempotency-Key", "offline-1"}});
    });
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(plain[i].status, 200) << plain[i].text;
    EXPECT_EQ(replayed[i].status, 200) << replayed[i].text;
    EXPECT_EQ(replayed[i].json, replayed[0].json);
  }
  const json projects = ApiSession(b_.port(), tokens_.accessToken).get("/api/v1/projects").json;
  std::set<int64_t> places;
  int once = 0;
  for (const auto& p : projects) {
    places.insert(p["sortOrder"].get<int64_t>());
    once += p["name"] == "Once";
  }
  EXPECT_EQ(projects.size(), kClients + 1u);
  EXPECT_EQ(places.size(), projects.size()) << "two projects were given one place";
  EXPECT_EQ(once, 1);
}

// Processes starting together agree on the schema; a newer schema than this build's is refused.
TEST(PgSchema, ConcurrentStartsMigrateOnceAndNewerSchemasAreRefused) {
  const std::string database = newDatabase();
  ManualClock clock{kStart};
  std::vector<Result<std::unique_ptr<PgStore>>> opened;
  for (int i = 0; i < 4; ++i)
    opened.emplace_back(Error::internal("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { opened[i] = PgStore::open(database, clock, 2); });
  for (auto& t : threads)
    t.join();
  for (auto& store : opened)
    ASSERT_TRUE(store) << store.error().message;
  opened.clear();

  pg::Connection admin(database);
  EXPECT_EQ(admin.exec("SELECT COUNT(*) FROM schema_migrations").integer(0, 0),
            static_cast<int64_t>(pg::migrations().size()));
  admin.exec("INSERT INTO schema_migrations (version, applied_at) VALUES (999, 0)");
  auto newer = PgStore::open(database, clock, 1);
  ASSERT_FALSE(newer);
  EXPECT_NE(newer.error().message.find("newer"), std::string::npos) << newer.error().message;
}

} // namespace
} // namespace wrendle::service
