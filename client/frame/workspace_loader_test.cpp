// The workspace loader over the fake transport: what each answer of the service leaves in the
// `workspace` store, the kept answer, and one request for loads that overlap.
#include "base/runtime/manual_loop.hpp"
#include "base/runtime/scope.hpp"
#include "client/frame/workspace_loader.hpp"
#include "client/ports/fake_http_client.hpp"
#include "client/store/store_shape.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::frame {
namespace {

using nlohmann::json;
using ports::FakeHttpClient;
using runtime::Task;

struct Fixture {
  runtime::ManualLoop loop;
  FakeHttpClient http{loop};
  service::ServiceClient api{loop, http, "https://svc.example"};
  std::optional<std::string> token = "t0ken";
  WorkspaceLoader loader{loop, api};
  std::vector<WorkspaceLoadState> seen;
  store::LiveView<WorkspaceLoadState>::Connection live =
      loader.view().connect([this](const WorkspaceLoadState& s) { seen.push_back(s); });

  Fixture() {
    api.setTokenProvider([this]() -> Task<std::optional<std::string>> { return give(token); });
  }
  static Task<std::optional<std::string>> give(std::optional<std::string> token) {
    co_return token;
  }
};

TEST(WorkspaceLoader, EachAnswerLeavesItsStateForThePage) {
  struct Row {
    const char* label;
    std::optional<Result<FakeHttpClient::Reply>> reply; // nullopt: no token, nothing sent
    json expected;
  };
  const Row rows[] = {
      {"loaded",
       FakeHttpClient::json(200, R"({"projects":[{"id":"p1"},{"id":"p2"}],"ownerId":"u_1"})"),
       {{"status", "ready"}, {"error", nullptr}, {"ownerId", "u_1"}, {"projects", 2}}},
      {"refused by the service: status and message",
       FakeHttpClient::json(503, "The service is resting"),
       {{"status", "failed"},
        {"error", "503 \u2014 The service is resting"},
        {"ownerId", nullptr},
        {"projects", 0}}},
      {"no network: the transport's own text",
       Result<FakeHttpClient::Reply>(Error::offline("could not connect to svc.example")),
       {{"status", "failed"},
        {"error", "could not connect to svc.example"},
        {"ownerId", nullptr},
        {"projects", 0}}},
      {"signed out",
       std::nullopt,
       {{"status", "failed"},
        {"error", "401 \u2014 No session"},
        {"ownerId", nullptr},
        {"projects", 0}}},
      {"an answer without projects",
       FakeHttpClient::json(200, R"({"ownerId":"u_1","projects":{}})"),
       {{"status", "failed"},
        {"error", "the service's answer to loadWorkspace has no `projects`"},
        {"ownerId", nullptr},
        {"projects", 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Fixture f;
    if (row.reply) {
      f.http.enqueue(*row.reply);
    } else {
      f.token.reset();
    }
    auto done = runtime::runSync(f.loop, f.loader.load());
    EXPECT_EQ(done.ok(), row.expected["status"] == "ready");
    EXPECT_EQ(toJson(f.loader.state()), row.expected);
    ASSERT_GE(f.seen.size(), 2u);
    EXPECT_EQ(f.seen.front().status, WorkspaceStatus::Loading) << "the page sees the load start";
    EXPECT_EQ(f.loader.workspace().has_value(), done.ok());
  }
}

TEST(WorkspaceLoader, LoadsThatOverlapShareOneRequestAndTryAgainLoadsAfresh) {
  Fixture f;
  f.http.setRoute([](const ports::HttpRequest&) {
    return Result<FakeHttpClient::Reply>(FakeHttpClient::json(200, R"({"projects":[]})"));
  });
  f.http.enqueue(Result<FakeHttpClient::Reply>(Error::offline("no route")));
  f.http.hold();
  runtime::TaskScope scope;
  int answered = 0;
  const auto count = [&](Task<void> t) -> Task<void> {
    Result<void> r = co_await std::move(t);
    (void)r;
    ++answered;
  };
  scope.spawn(count(f.loader.load()));
  scope.spawn(count(f.loader.load()));
  f.loop.runUntilIdle();
  EXPECT_EQ(f.http.heldCount(), 1u);
  f.http.release();
  f.loop.runUntilIdle();
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(f.loader.state().status, WorkspaceStatus::Failed);

  auto again = runtime::runSync(f.loop, f.loader.load());
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(f.loader.state().status, WorkspaceStatus::Ready);
  EXPECT_EQ(f.loader.state().error, std::nullopt) << "a new load clears the old error";
  EXPECT_EQ(f.http.requests().size(), 2u);
}

TEST(WorkspaceLoader, TheQuietReloadKeepsWhatWasLoadedWhenItFails) {
  Fixture f;
  auto before = runtime::runSync(f.loop, f.loader.refresh());
  ASSERT_TRUE(before.ok());
  EXPECT_TRUE(f.http.requests().empty()) << "nothing loaded yet: nothing to refresh";

  f.http.enqueue(FakeHttpClient::json(200, R"({"projects":[{"id":"p1"}],"ownerId":"u_1"})"));
  ASSERT_TRUE(runtime::runSync(f.loop, f.loader.load()).ok());
  f.http.enqueue(Result<FakeHttpClient::Reply>(Error::offline("no route")));
  ASSERT_TRUE(runtime::runSync(f.loop, f.loader.refresh()).ok());
  EXPECT_EQ(toJson(f.loader.state()),
            (json{{"status", "ready"}, {"error", nullptr}, {"ownerId", "u_1"}, {"projects", 1}}));
  ASSERT_TRUE(f.loader.workspace().has_value());

  f.http.enqueue(
      FakeHttpClient::json(200, R"({"projects":[{"id":"p1"},{"id":"p2"}],"ownerId":"u_1"})"));
  ASSERT_TRUE(runtime::runSync(f.loop, f.loader.refresh()).ok());
  EXPECT_EQ(f.loader.state().projects, 2u);
  EXPECT_EQ(f.loader.workspace()->projects.size(), 2u);
  EXPECT_EQ(f.http.requests().size(), 3u);
}

TEST(WorkspaceLoader, NamesEachNewOwnerOnce) {
  Fixture f;
  std::vector<std::string> owners;
  f.loader.onOwner([&owners](const std::string& id) { owners.push_back(id); });
  for (const char* answer :
       {R"({"projects":[],"ownerId":"u_1"})", R"({"projects":[],"ownerId":"u_1"})",
        R"({"projects":[]})", R"({"projects":[],"ownerId":"u_2"})"}) {
    f.http.enqueue(FakeHttpClient::json(200, answer));
    ASSERT_TRUE(runtime::runSync(f.loop, f.loader.load()).ok()) << answer;
  }
  EXPECT_EQ(owners, (std::vector<std::string>{"u_1", "u_2"}));
}

TEST(WorkspaceLoader, Shape) {
  WorkspaceLoadState failed{WorkspaceStatus::Failed, "503 \u2014 The service is resting",
                            std::nullopt, 0};
  WorkspaceLoadState ready{WorkspaceStatus::Ready, std::nullopt, "u_1", 3};
  store::testing::expectStoreShape("workspace", {{"idle", toJson(WorkspaceLoadState{})},
                                                 {"failed", toJson(failed)},
                                                 {"ready", toJson(ready)}});
}

} // namespace
} // namespace wrendle::client::frame
