// A running service with two signed-in accounts, on a clock the test moves.
//
// Creating accounts and signing in costs four Argon2id runs, so they happen once per test
// program: the first fixture builds a template data directory (database and signing key) and
// keeps the tokens; every test then starts its own service over a copy of that directory, with
// the same origin, so the tokens stay valid and each test still has a database of its own.
#pragma once

#include "service/testing/service_harness.hpp"

#include <gtest/gtest.h>

namespace wrendle::service::testing {

constexpr int64_t kFixtureStartMs = 1740787200000; // 2025-03-01T00:00:00Z

class ApiFixture : public ::testing::Test {
protected:
  struct Template {
    TempDir dir;
    std::string adaToken;
    std::string bobToken;
  };

  // Tokens outlive the clock jumps of these tests (trash retention moves a month ahead), and the
  // origin is fixed so that tokens from the template verify in every copy.
  static ServiceConfig fixtureConfig() {
    ServiceConfig config;
    config.accessTokenTtlS = 365LL * 86400;
    config.origin = "http://wrendle-service.test";
    return config;
  }

  static const Template& sharedTemplate() {
    static const std::unique_ptr<Template> made = [] {
      auto t = std::make_unique<Template>();
      ManualClock clock{kFixtureStartMs};
      RunningService service(t->dir.path(), clock, fixtureConfig());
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
      return t;
    }();
    return *made;
  }

  static std::filesystem::path copyOfTemplate(const TempDir& into) {
    std::filesystem::copy(sharedTemplate().dir.path(), into.path() / "data",
                          std::filesystem::copy_options::recursive);
    return into.path() / "data";
  }

  void SetUp() override {
    ada_ = std::make_unique<ApiSession>(service_.port(), sharedTemplate().adaToken);
    bob_ = std::make_unique<ApiSession>(service_.port(), sharedTemplate().bobToken);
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
  RunningService service_{copyOfTemplate(dir_), clock_, fixtureConfig()};
  std::unique_ptr<ApiSession> ada_;
  std::unique_ptr<ApiSession> bob_;
};

} // namespace wrendle::service::testing
