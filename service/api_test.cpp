// The REST endpoints over real loopback HTTP and a real SQLite file: projects, the document
// tree, versions, annotations, trash, replays, bad input and other accounts' ids.
#include "service/testing/api_fixture.hpp"

#include <gtest/gtest.h>

namespace wrendle::service {
namespace {

using namespace testing;
using nlohmann::json;

class ApiTest : public ApiFixture {};
INSTANTIATE_TEST_SUITE_P(Stores, ApiTest, kEveryStore, storeRowName);

TEST_P(ApiTest, NewProjectHasItsBriefAndTheFourSystemFolders) {
  auto empty = ada_->get("/api/v1/workspace");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json["projects"], json::array());
  EXPECT_TRUE(empty.json["ownerId"].is_string());
  EXPECT_TRUE(empty.json["userSettings"].is_object());
  EXPECT_TRUE(empty.json["announcements"].is_array());

  const std::string id = createProject("  The City Without Echoes ", "A city.\nNo echoes.");
  const json p = project(id);
  EXPECT_EQ(p["name"], "The City Without Echoes");
  EXPECT_EQ(p["kind"], "fiction");
  EXPECT_EQ(p["language"], "auto");
  EXPECT_EQ(p["isSample"], false);
  std::vector<std::string> roles;
  for (const auto& d : p["documents"]) {
    if (d["title"] == "Project Brief") {
      EXPECT_EQ(d["parentId"], nullptr);
      EXPECT_EQ(d["contentText"], "A city.\n\nNo echoes.");
      EXPECT_TRUE(json::parse(d["contentJson"].get<std::string>()).is_object());
    }
    if (d["systemRole"].is_string()) {
      EXPECT_EQ(d["nodeKind"], "folder");
      roles.push_back(d["systemRole"]);
    }
  }
  EXPECT_EQ(roles, (std::vector<std::string>{"characters", "locations", "charter", "sources"}));
  auto brief = ada_->post("/api/v1/projects/" + id + "/brief", json::object());
  ASSERT_EQ(brief.status, 200);
  EXPECT_EQ(node(project(id), brief.json["documentId"])->at("title"), "Project Brief")
      << "the existing Brief is answered, not a second one";
}

TEST_P(ApiTest, ProjectChangesAndOrder) {
  const std::string a = createProject("A"), b = createProject("B"), c = createProject("C");
  const struct {
    const char* label;
    json body;
    int status;
  } rows[] = {
      {"rename", {{"name", "Renamed"}}, 200},     {"language", {{"language", "it"}}, 200},
      {"kind", {{"kind", "script"}}, 200},        {"unknown language", {{"language", "xx"}}, 400},
      {"unknown kind", {{"kind", "poem"}}, 400},  {"empty name", {{"name", "  "}}, 400},
      {"nothing to change", json::object(), 400}, {"mistyped", {{"name", 7}}, 400},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ada_->patch("/api/v1/projects/" + a, row.body).status, row.status);
  }
  const json p = project(a);
  EXPECT_EQ(p["name"], "Renamed");
  EXPECT_EQ(p["language"], "it");
  EXPECT_EQ(p["kind"], "script");

  ASSERT_EQ(ada_->post("/api/v1/projects/reorder", {{"projectIds", {c, a}}}).status, 200);
  std::vector<std::string> order;
  const json projects = ada_->get("/api/v1/workspace").json["projects"];
  for (const auto& pr : projects)
    order.push_back(pr["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{c, a, b}));
}

TEST_P(ApiTest, SampleProjectHasChaptersInFolders) {
  auto created = ada_->post("/api/v1/projects/sample", json::object());
  ASSERT_EQ(created.status, 200);
  const json p = project(created.json["projectId"]);
  EXPECT_EQ(p["isSample"], true);
  int folders = 0, textDocs = 0;
  for (const auto& d : p["documents"]) {
    if (d["nodeKind"] == "folder" && d["systemRole"].is_null())
      ++folders;
    if (d["nodeKind"] == "document" && d["parentId"].is_string() &&
        !d["contentText"].get<std::string>().empty())
      ++textDocs;
  }
  EXPECT_GE(folders, 2);
  EXPECT_GE(textDocs, 3);
  // A sample is removed for good, not trashed.
  auto removed = ada_->del("/api/v1/projects/" + created.json["projectId"].get<std::string>());
  EXPECT_EQ(removed.json, json({{"deletedProjectId", created.json["projectId"]}}));
}

TEST_P(ApiTest, TreeOperations) {
  const std::string p = createProject();
  const std::string part = createNode(p, nullptr, "Part One", "folder");
  const std::string inner = createNode(p, part, "Inner", "folder");
  const std::string ch1 = createNode(p, part, "Chapter 1");
  const std::string ch2 = createNode(p, part, "Chapter 2");
  const std::string loose = createNode(p, nullptr, "");
  json tree = project(p);
  EXPECT_EQ((*node(tree, loose))["title"], "New document");
  EXPECT_EQ((*node(tree, ch1))["scanState"], "empty");
  EXPECT_EQ((*node(tree, ch1))["versionCount"], 0);

  std::string charactersFolder;
  for (const auto& d : tree["documents"])
    if (d["systemRole"] == "characters")
      charactersFolder = d["id"];
  auto intoSystem = ada_->post("/api/v1/projects/" + p + "/documents",
                               {{"parentId", charactersFolder}, {"nodeKind", "document"}});
  EXPECT_EQ(intoSystem.status, 400);
  EXPECT_EQ(intoSystem.text, "System folders are managed from cards\n");

  EXPECT_EQ(ada_->post("/api/v1/documents/" + loose + "/move", {{"parentId", inner}}).status, 200);
  EXPECT_EQ(ada_->post("/api/v1/documents/" + part + "/move", {{"parentId", inner}}).status, 400)
      << "a folder into its own descendant";
  EXPECT_EQ(ada_->post("/api/v1/documents/" + ch1 + "/move", {{"parentId", ch2}}).status, 400)
      << "into a document";

  // Reorder: Chapter 2 before Chapter 1.
  auto moved =
      ada_->post("/api/v1/documents/reorder", {{"documentIds", {ch2}}, {"targetDocumentId", ch1}});
  ASSERT_EQ(moved.status, 200);
  EXPECT_EQ(moved.json["movedDocumentId"], ch2);
  tree = project(p);
  EXPECT_LT((*node(tree, ch2))["sortOrder"], (*node(tree, ch1))["sortOrder"]);
  EXPECT_EQ(
      ada_->post("/api/v1/documents/reorder", {{"documentIds", {part}}, {"targetDocumentId", ch1}})
          .status,
      400)
      << "before one of its own descendants";

  EXPECT_EQ(ada_->put("/api/v1/documents/" + ch1, {{"title", " Opening "}}).status, 200);
  EXPECT_EQ(ada_->patch("/api/v1/documents/" + ch1, {{"status", "canon"}}).status, 200);
  EXPECT_EQ(ada_->patch("/api/v1/documents/" + ch1, {{"status", "final"}}).status, 400);
  EXPECT_EQ(ada_->post("/api/v1/documents/status",
                       {{"documentIds", {ch2, loose}}, {"status", "material"}})
                .status,
            200);
  tree = project(p);
  EXPECT_EQ((*node(tree, ch1))["title"], "Opening");
  EXPECT_EQ((*node(tree, ch1))["status"], "canon");
  EXPECT_EQ((*node(tree, ch2))["status"], "material");
  EXPECT_EQ((*node(tree, loose))["status"], "material");

  auto copy = ada_->post("/api/v1/documents/" + ch1 + "/duplicate", json::object());
  ASSERT_EQ(copy.status, 200);
  EXPECT_EQ(copy.json["document"]["title"], "Opening (copy)");
  EXPECT_EQ(copy.json["document"]["parentId"], part);

  auto trashed = ada_->del("/api/v1/documents/" + part);
  ASSERT_EQ(trashed.status, 200);
  EXPECT_EQ(trashed.json["trashedIds"].size(), 6u);
  EXPECT_EQ(trashed.json["trashedIds"][0], part);
  tree = project(p);
  for (const auto& id : trashed.json["trashedIds"])
    EXPECT_EQ(node(tree, id), nullptr);
  EXPECT_EQ(ada_->del("/api/v1/documents/" + charactersFolder).status, 400);
}

TEST_P(ApiTest, BadInputIsRefusedAndChangesNothing) {
  const std::string p = createProject();
  const std::string doc = createNode(p, nullptr, "Chapter");
  const json before = project(p);
  const std::string big(17u << 20, 'x');
  const struct {
    const char* label;
    const char* method;
    std::string path;
    std::string body;
    int status;
  } rows[] = {
      {"malformed JSON", "POST", "/api/v1/projects", "{\"name\": ", 400},
      {"array body", "POST", "/api/v1/projects", "[]", 400},
      {"missing name", "POST", "/api/v1/projects", "{\"kind\":\"fiction\"}", 400},
      {"unknown kind", "POST", "/api/v1/projects", "{\"name\":\"X\",\"kind\":\"epic\"}", 400},
      {"mistyped parent", "POST", "/api/v1/projects/" + p + "/documents", "{\"parentId\":3}", 400},
      {"unknown parent", "POST", "/api/v1/projects/" + p + "/documents",
       "{\"parentId\":\"d_nope\"}", 404},
      {"unknown project", "POST", "/api/v1/projects/p_nope/documents", "{}", 404},
      {"unknown document", "PUT", "/api/v1/documents/d_nope", "{\"title\":\"T\"}", 404},
      {"empty title", "PUT", "/api/v1/documents/" + doc, "{\"title\":\"\"}", 400},
      {"move without parentId", "POST", "/api/v1/documents/" + doc + "/move", "{}", 400},
      {"content without updatedAt", "PUT", "/api/v1/documents/" + doc + "/content",
       R"({"contentJson":{"type":"doc"},"contentText":"x"})", 400},
      {"content with a bad timestamp", "PUT", "/api/v1/documents/" + doc + "/content",
       R"({"contentJson":{"type":"doc"},"contentText":"x","updatedAt":"yesterday"})", 400},
      {"content tree not an object", "PUT", "/api/v1/documents/" + doc + "/content",
       R"({"contentJson":[1],"contentText":"x","updatedAt":"1970-01-01T00:00:00.000Z"})", 400},
      {"Markdown without updatedAt", "PATCH", "/api/v1/documents/" + doc, R"({"markdown":"# x"})",
       400},
      {"updatedAt without Markdown", "PATCH", "/api/v1/documents/" + doc,
       R"({"updatedAt":"1970-01-01T00:00:00.000Z"})", 400},
      {"Markdown not text", "PATCH", "/api/v1/documents/" + doc,
       R"({"markdown":["# x"],"updatedAt":"1970-01-01T00:00:00.000Z"})", 400},
      {"Markdown null", "PATCH", "/api/v1/documents/" + doc,
       R"({"markdown":null,"updatedAt":"1970-01-01T00:00:00.000Z"})", 400},
      {"Markdown with a bad timestamp", "PATCH", "/api/v1/documents/" + doc,
       R"({"markdown":"# x","updatedAt":"yesterday"})", 400},
      {"Markdown with a numeric timestamp", "PATCH", "/api/v1/documents/" + doc,
       R"({"markdown":"# x","updatedAt":0})", 400},
      {"Markdown with a title", "PATCH", "/api/v1/documents/" + doc,
       R"({"markdown":"# x","updatedAt":"1970-01-01T00:00:00.000Z","title":"T"})", 400},
      {"Markdown to an unknown document", "PATCH", "/api/v1/documents/d_nope",
       R"({"markdown":"# x","updatedAt":"1970-01-01T00:00:00.000Z"})", 404},
      {"trash action unknown", "POST", "/api/v1/trash",
       R"({"action":"burn","kind":"document","id":"x"})", 400},
      {"oversized body", "POST", "/api/v1/projects", "{\"name\":\"" + big + "\"}", 413},
      {"no such endpoint", "GET", "/api/v1/nothing-here", "", 404},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const Answer a = ada_->raw(row.method, row.path, row.body);
    EXPECT_EQ(a.status, row.status) << a.text;
    EXPECT_FALSE(a.text.empty()) << "a refusal says why";
    EXPECT_TRUE(a.json.is_discarded()) << "refusals are plain text: " << a.text;
  }
  EXPECT_EQ(project(p), before);
  EXPECT_EQ(ada_->get("/api/v1/workspace").json["projects"].size(), 1u);
}

TEST_P(ApiTest, AnotherAccountsIdsAnswerNotFound) {
  const std::string p = createProject();
  const std::string doc = createNode(p, nullptr, "Private");
  ASSERT_EQ(ada_->post("/api/v1/documents/" + doc + "/versions", {{"summary", "v"}}).status, 200);
  const std::string version = project(p)["documents"].back()["versions"][0]["id"];
  const std::string note =
      ada_->post("/api/v1/documents/" + doc + "/annotations",
                 {{"rangeFrom", 1}, {"rangeTo", 2}, {"quote", "P"}, {"body", "mine"}})
          .json["id"];
  const json before = project(p);
  const struct {
    const char* method;
    std::string path;
    std::string body;
  } rows[] = {
      {"GET", "/api/v1/documents/" + doc, ""},
      {"GET", "/api/v1/documents/" + doc + "/pulse", ""},
      {"GET", "/api/v1/document-versions/" + version, ""},
      {"POST", "/api/v1/document-versions/" + version + "/restore", "{}"},
      {"PUT", "/api/v1/documents/" + doc + "/content",
       R"({"contentJson":{"type":"doc"},"contentText":"stolen","updatedAt":"1970-01-01T00:00:00.000Z"})"},
      {"PUT", "/api/v1/documents/" + doc, R"({"title":"Stolen"})"},
      {"PATCH", "/api/v1/documents/" + doc,
       R"({"markdown":"stolen","updatedAt":"1970-01-01T00:00:00.000Z"})"},
      {"DELETE", "/api/v1/documents/" + doc, ""},
      {"POST", "/api/v1/documents/" + doc + "/duplicate", "{}"},
      {"POST", "/api/v1/projects/" + p + "/documents", "{}"},
      {"PATCH", "/api/v1/projects/" + p, R"({"name":"Mine now"})"},
      {"DELETE", "/api/v1/projects/" + p, ""},
      {"PATCH", "/api/v1/annotations/" + note, R"({"body":"x"})"},
      {"DELETE", "/api/v1/annotations/" + note, ""},
      {"POST", "/api/v1/documents/status",
       R"({"documentIds":[")" + doc + R"("],"status":"canon"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + (" " + row.path));
    EXPECT_EQ(bob_->raw(row.method, row.path, row.body).status, 404);
  }
  EXPECT_EQ(bob_->get("/api/v1/workspace?projectId=" + p).json["projects"], json::array());
  EXPECT_EQ(project(p), before);
}

TEST_P(ApiTest, VersionsNewestFirstAndRestoreKeepsTheCurrentText) {
  const std::string p = createProject();
  const std::string doc = createNode(p, nullptr, "Chapter");
  auto save = [&](const std::string& text) {
    const std::string base = (*node(project(p), doc))["updatedAt"];
    auto a =
        ada_->put("/api/v1/documents/" + doc + "/content",
                  {{"contentJson", {{"type", "doc"}}}, {"contentText", text}, {"updatedAt", base}});
    EXPECT_EQ(a.json["ok"], true) << a.text;
  };
  save("first draft");
  clock_.advanceMs(1000);
  ASSERT_EQ(ada_->post("/api/v1/documents/" + doc + "/versions", {{"summary", "Named one"}}).status,
            200);
  clock_.advanceMs(1000);
  save("second draft has more words");
  json d = *node(project(p), doc);
  ASSERT_EQ(d["versionCount"], 2) << "the named version and the automatic one of this save";
  EXPECT_EQ(d["versions"][0]["kind"], "auto");
  EXPECT_EQ(d["versions"][1]["kind"], "manual");
  EXPECT_EQ(d["versions"][1]["summary"], "Named one");
  EXPECT_EQ(d["versions"][1]["wordCount"], 2);

  const std::string named = d["versions"][1]["id"];
  auto read = ada_->get("/api/v1/document-versions/" + named);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.json["version"]["contentText"], "first draft");
  ASSERT_EQ(ada_->post("/api/v1/document-versions/" + named + "/restore", json::object()).status,
            200);
  d = *node(project(p), doc);
  EXPECT_EQ(d["contentText"], "first draft");
  EXPECT_EQ(d["versionCount"], 3);
  const std::string kept = d["versions"][0]["id"];
  EXPECT_EQ(ada_->get("/api/v1/document-versions/" + kept).json["version"]["contentText"],
            "second draft has more words");
  auto listed = ada_->get("/api/v1/documents/" + doc + "/versions");
  EXPECT_EQ(listed.json["versionCount"], 3);
  EXPECT_EQ(listed.json["versions"][0]["id"], kept);
}

TEST_P(ApiTest, Annotations) {
  const std::string p = createProject();
  const std::string doc = createNode(p, nullptr, "Chapter");
  auto created =
      ada_->post("/api/v1/documents/" + doc + "/annotations",
                 {{"rangeFrom", 3}, {"rangeTo", 9}, {"quote", "passage"}, {"body", "check"}});
  ASSERT_EQ(created.status, 200);
  const std::string id = created.json["id"];
  EXPECT_EQ(ada_->patch("/api/v1/annotations/" + id, {{"state", "resolved"}}).status, 200);
  EXPECT_EQ(ada_->patch("/api/v1/annotations/" + id, {{"body", "checked"}}).status, 200);
  EXPECT_EQ(ada_->patch("/api/v1/annotations/" + id, {{"state", "done"}}).status, 400);
  EXPECT_EQ(ada_->post("/api/v1/documents/" + doc + "/annotations",
                       {{"rangeFrom", 9}, {"rangeTo", 3}, {"body", "backwards"}})
                .status,
            400);
  const json notes = project(p)["annotations"];
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["documentId"], doc);
  EXPECT_EQ(notes[0]["state"], "resolved");
  EXPECT_EQ(notes[0]["body"], "checked");
  EXPECT_EQ(notes[0]["rangeFrom"], 3);
  EXPECT_EQ(ada_->del("/api/v1/annotations/" + id).status, 200);
  EXPECT_EQ(ada_->del("/api/v1/annotations/" + id).status, 404);
  EXPECT_EQ(project(p)["annotations"], json::array());
}

TEST_P(ApiTest, TrashRestoresWhereItWasAndDeletesForever) {
  const std::string p = createProject("Novel");
  const std::string folder = createNode(p, nullptr, "Part", "folder");
  const std::string a = createNode(p, folder, "A");
  const std::string b = createNode(p, folder, "B");
  createNode(p, folder, "C");
  const std::string loose = createNode(p, nullptr, "Loose");
  const int64_t bOrder = (*node(project(p), b))["sortOrder"];

  ASSERT_EQ(ada_->del("/api/v1/documents/" + b).status, 200);
  ASSERT_EQ(ada_->del("/api/v1/documents/" + folder).status, 200);
  ASSERT_EQ(ada_->del("/api/v1/documents/" + loose).status, 200);
  auto trash = ada_->get("/api/v1/trash");
  ASSERT_EQ(trash.status, 200);
  ASSERT_EQ(trash.json["documents"].size(), 3u);
  for (const auto& d : trash.json["documents"]) {
    EXPECT_EQ(d["projectName"], "Novel");
    EXPECT_EQ(d["itemsInside"], d["id"] == folder ? 2 : 0) << d.dump();
  }

  // The folder comes back with what was inside it; B, trashed on its own, waits for its turn.
  auto restored =
      ada_->post("/api/v1/trash", {{"action", "restore"}, {"kind", "document"}, {"id", folder}});
  EXPECT_EQ(restored.json, json({{"restoredId", folder}}));
  json tree = project(p);
  EXPECT_NE(node(tree, a), nullptr);
  EXPECT_EQ(node(tree, b), nullptr);
  ASSERT_EQ(
      ada_->post("/api/v1/trash", {{"action", "restore"}, {"kind", "document"}, {"id", b}}).status,
      200);
  tree = project(p);
  EXPECT_EQ((*node(tree, b))["parentId"], folder);
  EXPECT_EQ((*node(tree, b))["sortOrder"], bOrder);

  auto deleted =
      ada_->post("/api/v1/trash", {{"action", "delete"}, {"kind", "document"}, {"id", loose}});
  EXPECT_EQ(deleted.json, json({{"deletedId", loose}}));
  EXPECT_EQ(
      ada_->post("/api/v1/trash", {{"action", "restore"}, {"kind", "document"}, {"id", loose}})
          .status,
      404);

  // Projects: trash, restore, trash again, then delete from the Trash for good.
  EXPECT_EQ(ada_->del("/api/v1/projects/" + p).json, json({{"trashedProjectId", p}}));
  EXPECT_EQ(ada_->get("/api/v1/workspace").json["projects"], json::array());
  EXPECT_EQ(ada_->get("/api/v1/trash").json["projects"][0]["name"], "Novel");
  EXPECT_EQ(ada_->get("/api/v1/trash").json["documents"], json::array())
      << "a trashed project's nodes are not listed on their own";
  ASSERT_EQ(
      ada_->post("/api/v1/trash", {{"action", "restore"}, {"kind", "project"}, {"id", p}}).status,
      200);
  EXPECT_NE(node(project(p), a), nullptr);
  ASSERT_EQ(ada_->del("/api/v1/projects/" + p).status, 200);
  EXPECT_EQ(ada_->del("/api/v1/projects/" + p).json, json({{"deletedProjectId", p}}));
  EXPECT_EQ(ada_->get("/api/v1/trash").json["projects"], json::array());
}

TEST_P(ApiTest, TrashKeepsItemsThirtyDays) {
  const std::string keep = createProject("Keep");
  const std::string gone = createProject("Gone");
  const std::string doc = createNode(keep, nullptr, "Old chapter");
  ASSERT_EQ(ada_->del("/api/v1/documents/" + doc).status, 200);
  ASSERT_EQ(ada_->del("/api/v1/projects/" + gone).status, 200);
  clock_.advanceMs(29LL * 86'400'000);
  auto trash = ada_->get("/api/v1/trash");
  EXPECT_EQ(trash.json["documents"].size(), 1u);
  EXPECT_EQ(trash.json["projects"].size(), 1u);
  clock_.advanceMs(1LL * 86'400'000 + 1);
  trash = ada_->get("/api/v1/trash");
  EXPECT_EQ(trash.json["documents"], json::array());
  EXPECT_EQ(trash.json["projects"], json::array());
  EXPECT_EQ(ada_->post("/api/v1/trash", {{"action", "restore"}, {"kind", "document"}, {"id", doc}})
                .status,
            404);
}

TEST_P(ApiTest, EmptyTrashCountsWhatWent) {
  const std::string p = createProject();
  const std::string folder = createNode(p, nullptr, "Folder", "folder");
  createNode(p, folder, "Inside");
  const std::string other = createNode(p, nullptr, "Other");
  ASSERT_EQ(ada_->del("/api/v1/documents/" + folder).status, 200);
  ASSERT_EQ(ada_->del("/api/v1/documents/" + other).status, 200);
  ASSERT_EQ(ada_->del("/api/v1/projects/" + createProject("Old")).status, 200);
  // Bob's Trash is his own.
  auto bobProject = bob_->post("/api/v1/projects", {{"name", "Bob's"}, {"kind", "other"}});
  ASSERT_EQ(bob_->del("/api/v1/projects/" + bobProject.json["id"].get<std::string>()).status, 200);
  EXPECT_EQ(ada_->raw("DELETE", "/api/v1/trash", "").json, json({{"removed", 3}}));
  EXPECT_EQ(ada_->get("/api/v1/trash").json,
            json({{"documents", json::array()}, {"projects", json::array()}}));
  EXPECT_EQ(bob_->get("/api/v1/trash").json["projects"].size(), 1u);
}

TEST_P(ApiTest, RepeatedIdempotencyKeyAnswersTheFirstCreate) {
  const std::string p = createProject();
  const httplib::Headers key = {{"Idempotency-Key", "create-123"}};
  const json body = {{"parentId", nullptr}, {"title", "Offline chapter"}, {"nodeKind", "document"}};
  auto first = ada_->post("/api/v1/projects/" + p + "/documents", body, key);
  auto second = ada_->post("/api/v1/projects/" + p + "/documents", body, key);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(first.json, second.json);
  int copies = 0;
  const json tree = project(p);
  for (const auto& d : tree["documents"])
    copies += d["title"] == "Offline chapter";
  EXPECT_EQ(copies, 1);
  auto reused = ada_->post("/api/v1/projects/" + p + "/documents", {{"title", "Different"}}, key);
  EXPECT_EQ(reused.status, 409);
  // Keys belong to their account.
  auto bobProject =
      bob_->post("/api/v1/projects", {{"name", "B"}}, {{"Idempotency-Key", "create-123"}});
  EXPECT_EQ(bobProject.status, 200);
  auto bobAgain =
      bob_->post("/api/v1/projects", {{"name", "B"}}, {{"Idempotency-Key", "create-123"}});
  EXPECT_EQ(bobAgain.json, bobProject.json);
  EXPECT_EQ(bob_->get("/api/v1/workspace").json["projects"].size(), 1u);
}

} // namespace
} // namespace wrendle::service
