// Limits that keep one request from costing the service more than it should: per-route body
// sizes, and the tree's nesting depth, which bounds what a move or a reorder walks.
#include "service/store/rules.hpp"
#include "service/testing/service_harness.hpp"
#include "service/testing/store_rows.hpp"

#include <gtest/gtest.h>
#include <set>

namespace wrendle::service::testing {
namespace {

using nlohmann::json;

class LimitsTest : public ::testing::TestWithParam<StoreKind> {
protected:
  static ServiceConfig placed(StoreKind store) {
    ServiceConfig config;
    placeStore(store, config);
    return config;
  }

  void SetUp() override {
    ASSERT_TRUE(service_.service().addAccount("ada@example.com", "Ada", "password-ada"));
    auto client = service_.client();
    auto tokens = signIn(*client, "ada@example.com", "password-ada");
    ASSERT_TRUE(tokens);
    ada_ = std::make_unique<ApiSession>(service_.port(), tokens->accessToken);
    auto p = ada_->post("/api/v1/projects", {{"name", "Limits"}, {"kind", "other"}});
    ASSERT_EQ(p.status, 200) << p.text;
    project_ = p.json["id"];
  }

  // A node under `parent` (top level when null); its id, or empty when refused.
  std::string create(const json& parent, const char* kind, int* status = nullptr) {
    auto a = ada_->post("/api/v1/projects/" + project_ + "/documents",
                        {{"parentId", parent}, {"title", "n"}, {"nodeKind", kind}});
    if (status)
      *status = a.status;
    return a.status == 200 ? a.json["document"]["id"].get<std::string>() : "";
  }

  TempDir dir_;
  ManualClock clock_{1'700'000'000'000};
  RunningService service_{dir_.path(), clock_, placed(GetParam())};
  std::unique_ptr<ApiSession> ada_;
  std::string project_;
};

INSTANTIATE_TEST_SUITE_P(Stores, LimitsTest, kEveryStore, storeRowName);

TEST_P(LimitsTest, BodiesAreLimitedPerRoute) {
  auto doc = ada_->post("/api/v1/projects/" + project_ + "/documents", {{"parentId", nullptr}});
  ASSERT_EQ(doc.status, 200);
  const std::string id = doc.json["document"]["id"];
  const std::string base = doc.json["document"]["updatedAt"];
  const std::string threeMiB(3u << 20, 'w');
  const struct {
    const char* label;
    const char* method;
    std::string path;
    std::string body;
    int status;
  } rows[] = {
      // Only content saves take megabytes; a name that large is refused before it is read.
      {"3 MiB project name", "POST", "/api/v1/projects", json{{"name", threeMiB}}.dump(), 413},
      {"3 MiB title", "PUT", "/api/v1/documents/" + id, json{{"title", threeMiB}}.dump(), 413},
      {"3 MiB version note", "POST", "/api/v1/documents/" + id + "/versions",
       json{{"summary", threeMiB}}.dump(), 413},
      {"3 MiB content save", "PUT", "/api/v1/documents/" + id + "/content",
       json{{"contentJson", {{"type", "doc"}}}, {"contentText", threeMiB}, {"updatedAt", base}}
           .dump(),
       200},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const Answer a = ada_->raw(row.method, row.path, row.body);
    EXPECT_EQ(a.status, row.status) << a.text.substr(0, 200);
  }
}

TEST_P(LimitsTest, FoldersNestOnlySoDeep) {
  // A chain of folders as deep as allowed; one more level is refused.
  json parent = nullptr;
  std::vector<std::string> chain;
  for (int level = 0; level < kMaxTreeDepth; ++level) {
    const std::string id = create(parent, "folder");
    ASSERT_FALSE(id.empty()) << "level " << level;
    chain.push_back(id);
    parent = id;
  }
  int status = 0;
  EXPECT_TRUE(create(parent, "document", &status).empty());
  EXPECT_EQ(status, 400);

  // Moving a folder with a child under the deepest-but-one folder would pass the limit.
  const std::string top = create(nullptr, "folder");
  ASSERT_FALSE(create(top, "document").empty());
  auto moved =
      ada_->post("/api/v1/documents/" + top + "/move", {{"parentId", chain[chain.size() - 2]}});
  EXPECT_EQ(moved.status, 400) << moved.text;
  moved = ada_->post("/api/v1/documents/" + top + "/move", {{"parentId", chain[chain.size() - 4]}});
  EXPECT_EQ(moved.status, 200) << moved.text;
}

TEST_P(LimitsTest, ReorderOfManyNodesUnderADeepTreeKeepsEveryNode) {
  // The shape that used to stall the writer: many leaves beside a deep chain, all moved at once.
  json parent = nullptr;
  for (int level = 0; level < 40; ++level)
    parent = create(parent, "folder");
  std::vector<std::string> leaves;
  for (int i = 0; i < 200; ++i)
    leaves.push_back(create(nullptr, "document"));
  std::vector<std::string> reversed(leaves.rbegin(), leaves.rend());
  auto a = ada_->post("/api/v1/documents/reorder",
                      {{"documentIds", reversed}, {"targetDocumentId", nullptr}});
  ASSERT_EQ(a.status, 200) << a.text;
  auto listed = ada_->get("/api/v1/projects/" + project_ + "/documents");
  const std::set<std::string> moved(leaves.begin(), leaves.end());
  std::vector<std::string> topLevel; // the moved leaves, in the order the listing gives
  for (const auto& d : listed.json)
    if (d["parentId"].is_null() && moved.count(d["id"].get<std::string>()))
      topLevel.push_back(d["id"]);
  // Every leaf is still there, once, at the top level; the moved siblings keep their order.
  EXPECT_EQ(topLevel, leaves);
}

} // namespace
} // namespace wrendle::service::testing
