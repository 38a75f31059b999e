// Content saves: the compare-and-set on updatedAt, time-zero saves of new documents, exact
// storage of the tree, Markdown saves, racing writers, and the connector as the other writer.
#include "base/timestamp.hpp"
#include "service/testing/api_fixture.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace wrendle::service {
namespace {

using namespace testing;
using nlohmann::json;

constexpr const char* kZero = "1970-01-01T00:00:00.000Z";

template <typename Row> class SaveTestOn : public ApiFixtureOn<Row> {
protected:
  void SetUp() override {
    ApiFixtureOn<Row>::SetUp();
    project_ = this->createProject();
    doc_ = this->createNode(project_, nullptr, "Chapter");
  }

  std::string updatedAt() { return this->ada_->get("/api/v1/documents/" + doc_).json["updatedAt"]; }

  Answer save(ApiSession& s, const std::string& text, const std::string& base) {
    return s.put("/api/v1/documents/" + doc_ + "/content",
                 {{"contentJson", {{"type", "doc"}}}, {"contentText", text}, {"updatedAt", base}});
  }

  std::string project_;
  std::string doc_;
};

using SaveTest = SaveTestOn<StoreKind>;
INSTANTIATE_TEST_SUITE_P(Stores, SaveTest, kEveryStore, storeRowName);

// The two ways an author saves content: the tree with its plain text (PUT …/content) and
// Markdown (PATCH on the document). Both go through the same compare-and-set.
enum class Via { Tree, Markdown };

class SaveRulesTest : public SaveTestOn<std::tuple<StoreKind, Via>> {
protected:
  // Saves `text` as one paragraph; its contentText is `text` either way.
  Answer save(ApiSession& s, const std::string& text, const std::string& base) {
    return saveTo(s, doc_, text, base);
  }
  Answer saveTo(ApiSession& s, const std::string& doc, const std::string& text,
                const std::string& base) {
    if (std::get<Via>(GetParam()) == Via::Tree)
      return s.put(
          "/api/v1/documents/" + doc + "/content",
          {{"contentJson", {{"type", "doc"}}}, {"contentText", text}, {"updatedAt", base}});
    return s.patch("/api/v1/documents/" + doc, {{"markdown", text}, {"updatedAt", base}});
  }
};

INSTANTIATE_TEST_SUITE_P(BothWays, SaveRulesTest,
                         ::testing::Combine(kEveryStore,
                                            ::testing::Values(Via::Tree, Via::Markdown)),
                         [](const ::testing::TestParamInfo<std::tuple<StoreKind, Via>>& row) {
                           return std::string(storeName(std::get<StoreKind>(row.param))) +
                                  (std::get<Via>(row.param) == Via::Tree ? "Tree" : "Markdown");
                         });

TEST_P(SaveRulesTest, CompareAndSetOnUpdatedAt) {
  const std::string created = updatedAt();
  auto first = save(*ada_, "one", created);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.json["ok"], true);
  EXPECT_EQ(first.json["title"], "Chapter");
  EXPECT_EQ(first.json["scanState"], "never_scanned");
  EXPECT_EQ(first.json["autoVersionCreated"], false);
  // The clock has not moved: the stored time still goes up by one millisecond.
  const std::string after = first.json["updatedAt"];
  EXPECT_EQ(parseTimestamp(after), *parseTimestamp(created) + 1);
  EXPECT_EQ(after.size(), 24u);

  auto stale = save(*ada_, "two", created);
  ASSERT_EQ(stale.status, 200) << "a refusal is an answer, not an error";
  EXPECT_EQ(stale.json["ok"], false);
  EXPECT_TRUE(stale.json["reason"].is_string());
  EXPECT_EQ(stale.json["writtenBy"], nullptr);
  EXPECT_EQ(stale.json["updatedAt"], after);
  EXPECT_EQ(stale.json["autoVersionCreated"], false);
  EXPECT_EQ(ada_->get("/api/v1/documents/" + doc_).json["contentText"], "one");

  clock_.advanceMs(5000);
  auto next = save(*ada_, "two", after);
  EXPECT_EQ(next.json["ok"], true);
  EXPECT_EQ(parseTimestamp(next.json["updatedAt"].get<std::string>()), kFixtureStartMs + 5000);
}

TEST_P(SaveRulesTest, TimeZeroIsAcceptedUntilTheFirstContentLands) {
  clock_.advanceMs(60'000); // the document's updatedAt is well past time zero
  auto offlineCreate = save(*ada_, "typed offline", kZero);
  EXPECT_EQ(offlineCreate.json["ok"], true) << offlineCreate.text;
  auto second = save(*ada_, "a second device's copy", kZero);
  EXPECT_EQ(second.json["ok"], false) << "time zero no longer matches once content was saved";
  EXPECT_EQ(ada_->get("/api/v1/documents/" + doc_).json["contentText"], "typed offline");

  // A document that only got a title change still takes its first content at time zero.
  const std::string other = createNode(project_, nullptr, "Other");
  ASSERT_EQ(ada_->put("/api/v1/documents/" + other, {{"title", "Renamed"}}).status, 200);
  auto a = saveTo(*ada_, other, "x", kZero);
  EXPECT_EQ(a.json["ok"], true) << a.text;
  EXPECT_EQ(a.json["title"], "Renamed");
}

TEST_P(SaveTest, ContentJsonIsStoredExactlyAsReceived) {
  const std::string tree =
      R"({ "type" : "doc", "content":[{"type":"paragraph","attrs":{"textAlign":null,"z":1.50,"a":1e2},)"
      R"("content":[{"type":"text","text":"caf\u00e9 \"q\" ü"}]}] })";
  const std::string body = R"({"updatedAt":")" + updatedAt() + R"(","contentJson":)" + tree +
                           R"(,"contentText":"café \"q\" ü"})";
  auto a = ada_->raw("PUT", "/api/v1/documents/" + doc_ + "/content", body);
  ASSERT_EQ(a.json["ok"], true) << a.text;
  const json stored = ada_->get("/api/v1/documents/" + doc_).json;
  EXPECT_EQ(stored["contentJson"], tree);
  EXPECT_EQ(stored["contentText"], "café \"q\" ü");
  // The same tree sent as JSON text is stored as that text.
  auto asText =
      ada_->put("/api/v1/documents/" + doc_ + "/content", {{"contentJson", "{\"type\":\"doc\"}"},
                                                           {"contentText", ""},
                                                           {"updatedAt", stored["updatedAt"]}});
  ASSERT_EQ(asText.json["ok"], true);
  EXPECT_EQ(ada_->get("/api/v1/documents/" + doc_).json["contentJson"], "{\"type\":\"doc\"}");
  EXPECT_EQ(ada_->get("/api/v1/documents/" + doc_).json["scanState"], "empty");
}

TEST_P(SaveTest, ContentJsonIsFoundWhereverAndHoweverItIsKeyed) {
  // Each body has {base} where its updatedAt goes; `stored` is the contentJson kept.
  const struct {
    const char* label;
    std::string body;
    std::string stored;
  } rows[] = {
      {"repeated key: the last one counts",
       R"({"contentJson":{"type":"old"},"contentText":"x","updatedAt":"{base}",)"
       R"("contentJson":{"type":"doc","n":[1, 2]}})",
       R"({"type":"doc","n":[1, 2]})"},
      {"escaped key",
       R"({"content\u004Ason" : {"type":"doc"} , "contentText":"x","updatedAt":"{base}"})",
       R"({"type":"doc"})"},
      {"braces inside strings, last member, trailing spaces",
       R"({"contentText":"x","updatedAt":"{base}","contentJson":{"type":"doc","t":"} ]\"{"}   })",
       R"({"type":"doc","t":"} ]\"{"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string body = row.body;
    body.replace(body.find("{base}"), 6, updatedAt());
    auto a = ada_->raw("PUT", "/api/v1/documents/" + doc_ + "/content", body);
    ASSERT_EQ(a.json["ok"], true) << a.text;
    EXPECT_EQ(ada_->get("/api/v1/documents/" + doc_).json["contentJson"], row.stored);
  }
}

TEST_P(SaveTest, MarkdownIsStoredAsTheTreeAndPlainTextItReadsAs) {
  const std::string base = updatedAt();
  const std::string markdown = "# Opening\n\nThe first **bold** line. "
                               "<!-- wrendle-note:n1 check the date -->\n";
  auto a = ada_->patch("/api/v1/documents/" + doc_, {{"markdown", markdown}, {"updatedAt", base}});
  ASSERT_EQ(a.status, 200) << a.text;
  ASSERT_EQ(a.json["ok"], true) << a.text;

  const json stored = ada_->get("/api/v1/documents/" + doc_).json;
  EXPECT_EQ(stored["updatedAt"], a.json["updatedAt"]);
  EXPECT_EQ(stored["contentText"], "Opening\n\nThe first bold line.");
  const json tree = json::parse(stored["contentJson"].get<std::string>(), nullptr, false);
  ASSERT_TRUE(tree.is_object()) << stored["contentJson"];
  EXPECT_EQ(tree["type"], "doc");
  ASSERT_EQ(tree["content"].size(), 2u) << tree;
  const json& heading = tree["content"][0];
  EXPECT_EQ(heading["type"], "heading");
  EXPECT_EQ(heading["attrs"]["level"], 1);
  EXPECT_EQ(heading["content"][0]["text"], "Opening");
  const json& paragraph = tree["content"][1];
  EXPECT_EQ(paragraph["type"], "paragraph");
  ASSERT_EQ(paragraph["content"].size(), 3u) << paragraph;
  EXPECT_EQ(paragraph["content"][0]["text"], "The first ");
  EXPECT_EQ(paragraph["content"][1]["text"], "bold");
  EXPECT_EQ(paragraph["content"][1]["marks"][0]["type"], "bold");
  EXPECT_EQ(paragraph["content"][2]["text"], " line.");
  EXPECT_EQ(stored["contentJson"].get<std::string>().find("check the date"), std::string::npos)
      << "hidden notes are not part of the text";

  // Title and status changes on the same path still work, and leave updatedAt alone.
  const std::string after = a.json["updatedAt"];
  ASSERT_EQ(ada_->patch("/api/v1/documents/" + doc_, {{"title", "Renamed"}}).status, 200);
  ASSERT_EQ(ada_->patch("/api/v1/documents/" + doc_, {{"status", "canon"}}).status, 200);
  auto next = ada_->patch("/api/v1/documents/" + doc_, {{"markdown", ""}, {"updatedAt", after}});
  EXPECT_EQ(next.json["ok"], true) << next.text;
  EXPECT_EQ(next.json["title"], "Renamed");
  const json emptied = ada_->get("/api/v1/documents/" + doc_).json;
  EXPECT_EQ(emptied["status"], "canon");
  EXPECT_EQ(emptied["contentText"], "");
  EXPECT_TRUE(json::parse(emptied["contentJson"].get<std::string>(), nullptr, false).is_object());
}

TEST_P(SaveTest, RacingWritersOneWinnerPerBase) {
  constexpr int kWriters = 16;
  constexpr int kRounds = 4;
  std::vector<std::unique_ptr<ApiSession>> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.push_back(std::make_unique<ApiSession>(service_.port(), ada_->token()));
  std::string base = updatedAt();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<Answer> answers(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
      threads.emplace_back([&, i] {
        answers[i] = save(*writers[i],
                          "round " + std::to_string(round) + " writer " + std::to_string(i), base);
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
    const json stored = ada_->get("/api/v1/documents/" + doc_).json;
    EXPECT_EQ(stored["contentText"], winnerText);
    EXPECT_EQ(stored["updatedAt"], winnerAt);
    base = winnerAt;
  }
}

TEST_P(SaveRulesTest, ConnectorWritesKeepAVersionAndRefuseTheStaleAuthor) {
  ASSERT_EQ(save(*ada_, "the author's text", updatedAt()).json["ok"], true);
  const std::string authorBase = updatedAt();
  auto issued = ada_->post("/api/v1/connector/token", json::object());
  ASSERT_EQ(issued.status, 200);
  httplib::Client connector("127.0.0.1", service_.port());
  const auto auth = bearer(issued.json["connectorToken"]);

  EXPECT_EQ(
      connector
          .Get("/connector/v1/documents/" + doc_ + "?client=Claude", bearer("wct_not-a-token"))
          ->status,
      401);
  EXPECT_EQ(
      connector.Get("/connector/v1/documents/" + doc_ + "?client=Claude", bearer(ada_->token()))
          ->status,
      401)
      << "an access token is not a connector token";
  EXPECT_EQ(bob_->get("/api/v1/documents/" + doc_).status, 404);

  clock_.advanceMs(1000);
  auto read = connector.Get("/connector/v1/documents/" + doc_ + "?client=Claude", auth);
  ASSERT_EQ(read->status, 200);
  EXPECT_EQ(json::parse(read->body)["document"]["contentText"], "the author's text");
  json pulse = ada_->get("/api/v1/documents/" + doc_ + "/pulse").json["pulse"];
  EXPECT_EQ(pulse["documentId"], doc_);
  EXPECT_EQ(pulse["connectorActivity"]["client"], "Claude");
  EXPECT_EQ(pulse["connectorActivity"]["lastReadAt"], formatTimestamp(kFixtureStartMs + 1000));
  EXPECT_EQ(pulse["connectorActivity"]["lastWriteAt"], nullptr);

  clock_.advanceMs(1000);
  auto wrote = connector.Put("/connector/v1/documents/" + doc_ + "/content", auth,
                             json{{"client", "Claude"},
                                  {"contentJson", {{"type", "doc"}}},
                                  {"contentText", "the assistant's text"}}
                                 .dump(),
                             "application/json");
  ASSERT_EQ(wrote->status, 200) << wrote->body;
  pulse = ada_->get("/api/v1/documents/" + doc_ + "/pulse").json["pulse"];
  EXPECT_EQ(pulse["connectorActivity"]["lastWriteAt"], formatTimestamp(kFixtureStartMs + 2000));
  EXPECT_EQ(pulse["updatedAt"], formatTimestamp(kFixtureStartMs + 2000));

  const json doc = ada_->get("/api/v1/documents/" + doc_).json;
  ASSERT_GE(doc["versionCount"], 1);
  EXPECT_EQ(doc["versions"][0]["kind"], "agent");
  const std::string agentVersion = doc["versions"][0]["id"];
  EXPECT_EQ(ada_->get("/api/v1/document-versions/" + agentVersion).json["version"]["contentText"],
            "the author's text");

  auto refused = save(*ada_, "the author kept typing", authorBase);
  EXPECT_EQ(refused.json["ok"], false);
  EXPECT_EQ(refused.json["writtenBy"], "Claude");
  EXPECT_EQ(ada_->get("/api/v1/documents/" + doc_).json["contentText"], "the assistant's text");

  // A connector write that names a stale base is refused like any other.
  auto staleConnector = connector.Put("/connector/v1/documents/" + doc_ + "/content", auth,
                                      json{{"client", "Claude"},
                                           {"contentJson", {{"type", "doc"}}},
                                           {"contentText", "again"},
                                           {"updatedAt", authorBase}}
                                          .dump(),
                                      "application/json");
  EXPECT_EQ(json::parse(staleConnector->body)["ok"], false);
}

TEST_P(SaveTest, AutomaticVersionsAtMostEveryTenMinutes) {
  std::string base = updatedAt();
  auto step = [&](const std::string& text) {
    auto a = save(*ada_, text, base);
    EXPECT_EQ(a.json["ok"], true);
    base = a.json["updatedAt"];
    return a.json["autoVersionCreated"].get<bool>();
  };
  EXPECT_FALSE(step("first words")) << "nothing to keep yet";
  EXPECT_TRUE(step("first words and more"));
  clock_.advanceMs(9 * 60'000);
  EXPECT_FALSE(step("first words and more still"));
  clock_.advanceMs(60'000);
  EXPECT_TRUE(step("first words and more still, later"));
  EXPECT_EQ(ada_->get("/api/v1/documents/" + doc_).json["versionCount"], 2);
}

} // namespace
} // namespace wrendle::service
