// A running service with two signed-in accounts, on a clock the test moves, on each store: the
// fixture's rows are the stores of testing/store_rows.hpp (a Row is the store, or a tuple of the
// store and a suite's own parameters).
//
// Creating accounts and signing in costs four Argon2id runs, so they happen once per test
// program and store: the first fixture builds a template (data directory and signing key, and on
// PostgreSQL a database) and keeps the tokens; every test then starts its own service over a copy
// of that template, with the same origin, so the tokens stay valid and each test still has a
// database of its own.
#pragma once

#include "service/testing/service_harness.hpp"
#include "service/testing/store_rows.hpp"

#include <gtest/gtest.h>
#include <map>

namespace wrendle::service::testing {

constexpr int64_t kFixtureStartMs = 1740787200000; // 2025-03-01T00:00:00Z

// Tokens outlive the clock jumps of these tests (trash retention moves a month ahead), and the
// origin is fixed so that tokens from the template verify in every copy.
inline ServiceConfig fixtureConfig() {
  ServiceConfig config;
  config.accessTokenTtlS = 365LL * 86400;
  config.origin = "http://wrendle-service.test";
  return config;
}

struct FixtureTemplate {
  TempDir dir;
  std::string database; // on PostgreSQL; "" on SQLite
  std::string adaToken;
  std::string bobToken;
};

inline const FixtureTemplate& fixtureTemplate(StoreKind store) {
  static std::map<StoreKind, std::unique_ptr<FixtureTemplate>> made;
  auto& t = made[store];
  if (t)
    return *t;
  t = std::make_unique<FixtureTemplate>();
  ManualClock clock{kFixtureStartMs};
  ServiceConfig config = fixtureConfig();
  t->database = placeStore(store, config);
  RunningService service(t->dir.path(), clock, config);
  if (!service.service().addAccount("ada@example.com", "Ada", "password-ada") ||
      !service.service().addAccount("bob@example.com", "Bob", "password-bob"))
    throw std::runtime_error("fixture accounts were refused");
  auto client = service.client();
  auto a = signIn(*client, "ada@example.com", "password-ada");
  auto b = signIn(*client, "bob@example.com", "password-bob");
  if (!a || !b)
    throw std::runtime_error("fixture sign-in failed");
  t->adaToken = a->accessToken;
  t->bobToken = b->accessToken;
  return *t;
}

template <typename Row> class ApiFixtureOn : public ::testing::TestWithParam<Row> {
protected:
  StoreKind store() const { return storeOf(this->GetParam()); }

  // This test's copy of the template: its data directory, and on PostgreSQL its database.
  std::filesystem::path copyOfTemplate(const TempDir& into) {
    std::filesystem::copy(fixtureTemplate(store()).dir.path(), into.path() / "data",
                          std::filesystem::copy_options::recursive);
    return into.path() / "data";
  }
  ServiceConfig copyConfig() {
    ServiceConfig config = fixtureConfig();
    placeStore(store(), config, fixtureTemplate(store()).database);
    return config;
  }

  void SetUp() override {
    ada_ = std::make_unique<ApiSession>(service_.port(), fixtureTemplate(store()).adaToken);
    bob_ = std::make_unique<ApiSession>(service_.port(), fixtureTemplate(store()).bobToken);
  }

  // Creates a project for Ada and answers its id.
  std::string createProject(const std::string& name = "Novel", const std::string& brief = "") {
    auto a =
        ada_->post("/api/v1/projects", {{"name", name}, {"kind", "fiction"}, {"brief", brief}});
    EXPECT_EQ(a.status, 200) << a.text;
    return a.json.value("id", "");
  }

  // Creates a node in Ada's project and answers its id.
  std::string createNode(const std::string& projectId, const nlohmann::json& parentId,
                         const std::string& title, const std::string& kind = "document") {
    auto a = ada_->post("/api/v1/projects/" + projectId + "/documents",
                        {{"parentId", parentId}, {"title", title}, {"nodeKind", kind}});
    EXPECT_EQ(a.status, 200) << a.text;
    return a.json.is_object() ? a.json["document"].value("id", "") : "";
  }

  // Ada's project as the workspace answers it.
  nlohmann::json project(const std::string& projectId) {
    auto a = ada_->get("/api/v1/workspace?projectId=" + projectId);
    EXPECT_EQ(a.status, 200) << a.text;
    return a.json["projects"].empty() ? nlohmann::json() : a.json["projects"][0];
  }

  static const nlohmann::json* node(const nlohmann::json& project, const std::string& id) {
    for (const auto& d : project["documents"])
      if (d["id"] == id)
        return &d;
    return nullptr;
  }

  TempDir dir_;
  ManualClock clock_{kFixtureStartMs};
  RunningService service_{copyOfTemplate(dir_), clock_, copyConfig()};
  std::unique_ptr<ApiSession> ada_;
  std::unique_ptr<ApiSession> bob_;
};

// The fixture whose rows are the stores alone.
using ApiFixture = ApiFixtureOn<StoreKind>;

} // namespace wrendle::service::testing
