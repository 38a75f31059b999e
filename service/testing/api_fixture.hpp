// A running service with two signed-in accounts, on a clock the test moves.
#pragma once

#include "service/testing/service_harness.hpp"

#include <gtest/gtest.h>

namespace wrendle::service::testing {

constexpr int64_t kFixtureStartMs = 1740787200000; // 2025-03-01T00:00:00Z

class ApiFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(service_.service().addAccount("ada@example.com", "Ada", "password-ada"));
    ASSERT_TRUE(service_.service().addAccount("bob@example.com", "Bob", "password-bob"));
    auto client = service_.client();
    auto a = signIn(*client, "ada@example.com", "password-ada");
    auto b = signIn(*client, "bob@example.com", "password-bob");
    ASSERT_TRUE(a && b);
    ada_ = std::make_unique<ApiSession>(service_.port(), a->accessToken);
    bob_ = std::make_unique<ApiSession>(service_.port(), b->accessToken);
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
  // Tokens outlive the clock jumps of these tests (trash retention moves a month ahead).
  static ServiceConfig longLivedTokens() {
    ServiceConfig config;
    config.accessTokenTtlS = 365LL * 86400;
    return config;
  }
  RunningService service_{dir_.path(), clock_, longLivedTokens()};
  std::unique_ptr<ApiSession> ada_;
  std::unique_ptr<ApiSession> bob_;
};

} // namespace wrendle::service::testing
