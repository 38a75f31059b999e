// The project archive over HTTP: export a project, import it back as a new project, and the
// refusals of both endpoints.
#include "manuscript/common/zip_reader.hpp"
#include "manuscript/common/zip_writer.hpp"
#include "service/testing/api_fixture.hpp"

namespace wrendle::service::testing {
namespace {

class ArchiveTest : public ApiFixture {
protected:
  httplib::Client client() {
    httplib::Client c("127.0.0.1", service_.port());
    c.set_read_timeout(30, 0);
    return c;
  }

  httplib::Result download(const std::string& query, const std::string& token) {
    return client().Get("/api/export/archive?" + query, bearer(token));
  }

  Answer upload(const std::string& zip, const char* field = "file") {
    httplib::MultipartFormDataItems items = {{field, zip, "novel.zip", "application/zip"}};
    auto res = client().Post("/api/v1/import/archive", bearer(ada_->token()), items);
    Answer a;
    if (res) {
      a.status = res->status;
      a.text = res->body;
      a.json = nlohmann::json::parse(res->body, nullptr, false);
    }
    return a;
  }

  // The project's tree as comparable rows: depth-first, siblings in order, ids left out.
  static std::vector<nlohmann::json> treeRows(const nlohmann::json& project) {
    std::vector<nlohmann::json> rows;
    std::function<void(const nlohmann::json&, int)> walk = [&](const nlohmann::json& parent,
                                                               int depth) {
      std::vector<nlohmann::json> children;
      for (const auto& d : project["documents"])
        if (d["parentId"] == parent)
          children.push_back(d);
      std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        return a["sortOrder"].template get<int64_t>() < b["sortOrder"].template get<int64_t>();
      });
      for (const auto& d : children) {
        std::string json = d["contentJson"].is_string() ? d["contentJson"].get<std::string>() : "";
        rows.push_back({{"depth", depth},
                        {"title", d["title"]},
                        {"nodeKind", d["nodeKind"]},
                        {"systemRole", d["systemRole"]},
                        {"status", d["status"]},
                        {"contentJson", nlohmann::json::parse(json, nullptr, false)},
                        {"contentText", d["contentText"]}});
        walk(d["id"], depth + 1);
      }
    };
    walk(nullptr, 0);
    return rows;
  }
};
INSTANTIATE_TEST_SUITE_P(Stores, ArchiveTest, kEveryStore, storeRowName);

TEST_P(ArchiveTest, SampleProjectRoundTrips) {
  auto sample = ada_->post("/api/v1/projects/sample", nlohmann::json::object());
  ASSERT_EQ(sample.status, 200) << sample.text;
  const std::string projectId = sample.json["projectId"];
  std::string chapterId;
  const nlohmann::json created = project(projectId);
  for (const auto& d : created["documents"])
    if (d["nodeKind"] == "document" && d["contentText"] != "" && chapterId.empty())
      chapterId = d["id"];
  ASSERT_FALSE(chapterId.empty());
  auto note = ada_->post("/api/v1/documents/" + chapterId + "/annotations",
                         {{"rangeFrom", 1}, {"rangeTo", 4}, {"quote", "abc"}, {"body", "Check"}});
  ASSERT_EQ(note.status, 200) << note.text;
  ASSERT_EQ(ada_->patch("/api/v1/documents/" + chapterId, {{"status", "canon"}}).status, 200);
  const nlohmann::json before = project(projectId);

  auto res = download("projectId=" + projectId, ada_->token());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/zip");
  const std::string name = before["name"];
  EXPECT_NE(res->get_header_value("Content-Disposition").find("attachment; filename=\""),
            std::string::npos);

  auto imported = upload(res->body);
  ASSERT_EQ(imported.status, 200) << imported.text;
  const std::string newId = imported.json["projectId"];
  EXPECT_NE(newId, projectId);
  const nlohmann::json after = project(newId);
  EXPECT_EQ(after["name"], before["name"]);
  EXPECT_EQ(after["kind"], before["kind"]);
  EXPECT_EQ(treeRows(after), treeRows(before));
  ASSERT_EQ(after["annotations"].size(), 1u);
  EXPECT_EQ(after["annotations"][0]["body"], "Check");
  EXPECT_EQ(after["annotations"][0]["rangeTo"], 4);
  const nlohmann::json* first = node(after, imported.json["firstDocumentId"]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ((*first)["nodeKind"], "document");
}

TEST_P(ArchiveTest, SelectionKeepsChosenNodesUnderTheirNearestKeptAncestor) {
  const std::string projectId = createProject("Selected", "");
  const std::string part = createNode(projectId, nullptr, "Part", "folder");
  // Only folders hold nodes, so the nested case is a folder inside a folder.
  const std::string ch1 = createNode(projectId, part, "One", "folder");
  const std::string scene = createNode(projectId, ch1, "Scene");
  createNode(projectId, part, "Two");

  struct Row {
    const char* label;
    std::string query;
    std::vector<std::string> titles; // "depth:title"
  };
  const Row rows[] = {
      {"one chapter, no children", "&documentIds=" + ch1, {"0:One"}},
      {"one chapter with children",
       "&documentIds=" + ch1 + "&includeChildren=true",
       {"0:One", "1:Scene"}},
      {"folder and a grandchild", "&documentIds=" + part + "," + scene, {"0:Part", "1:Scene"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto res = download("projectId=" + projectId + row.query, ada_->token());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    auto imported = upload(res->body);
    ASSERT_EQ(imported.status, 200) << imported.text;
    std::vector<std::string> titles;
    for (const auto& r : treeRows(project(imported.json["projectId"])))
      if (r["systemRole"].is_null() && r["title"] != "Project Brief")
        titles.push_back(std::to_string(r["depth"].get<int>()) + ":" +
                         r["title"].get<std::string>());
    EXPECT_EQ(titles, row.titles);
  }
}

TEST_P(ArchiveTest, ExportRefusals) {
  const std::string projectId = createProject();
  struct Row {
    const char* label;
    std::string query;
    bool asBob;
    int status;
  };
  const Row rows[] = {
      {"no project", "", false, 400},
      {"unknown project", "projectId=p_nope", false, 404},
      {"another account's project", "projectId=" + projectId, true, 404},
      {"document of another project", "projectId=" + projectId + "&documentIds=d_nope", false, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto res = download(row.query, row.asBob ? bob_->token() : ada_->token());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status) << res->body;
    EXPECT_FALSE(res->body.empty()) << "a readable reason";
  }
  auto res = client().Get("/api/export/archive?projectId=" + projectId);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST_P(ArchiveTest, ImportRefusalsCreateNothing) {
  const size_t projectsBefore = ada_->get("/api/v1/projects").json.size();
  const std::string bomb(8u << 20, '\0');
  std::string deep =
      R"({"format":"wrendle-project-archive","version":1,"project":{"name":"P","kind":"novel"},"nodes":[{"key":"a","nodeKind":"document","title":"A"},{"key":"b","parentKey":"zz","nodeKind":"document","title":"B"}]})";
  struct Row {
    const char* label;
    std::string zip;
    const char* field;
    const char* error;
  };
  const Row rows[] = {
      {"not a zip", "hello", "file", "This file is not a ZIP archive."},
      {"wrong field", *manuscript::writeZip({{"P/project.json", "{}"}}), "upload",
       "Choose a project archive (a ZIP file) to import."},
      {"folder zip", *manuscript::writeZip({{"Novel/ch1.md", "# One"}}), "file",
       "This project archive cannot be imported: the ZIP holds no project.json."},
      {"zip bomb", *manuscript::writeZip({{"P/project.json", bomb}}), "file",
       "The archive is refused: an entry is compressed more than 200 times."},
      {"second node's parent unknown", *manuscript::writeZip({{"P/project.json", deep}}), "file",
       "This project archive cannot be imported: nodes[1].parentKey names no earlier node."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto a = upload(row.zip, row.field);
    EXPECT_EQ(a.status, 400) << a.text;
    EXPECT_EQ(a.json.value("error", ""), row.error);
  }
  EXPECT_EQ(ada_->get("/api/v1/projects").json.size(), projectsBefore);
}

} // namespace
} // namespace wrendle::service::testing
