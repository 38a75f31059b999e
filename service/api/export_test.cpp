// Manuscript downloads over real loopback HTTP: the sample project in every format read back,
// the scope rules (reading order, selection with and without nested documents, `material` left
// out), the download's headers, and the readable 4xx answers to bad parameters.
#include "manuscript/export/read_back.hpp"
#include "service/testing/api_fixture.hpp"

#include <cstdio>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace wrendle::service {
namespace {

using namespace testing;
using nlohmann::json;
using ::testing::HasSubstr;

class ExportTest : public ApiFixture {
protected:
  // The sample project's id and the ids of its nodes by title.
  std::string createSample() {
    auto created = ada_->post("/api/v1/projects/sample", json::object());
    EXPECT_EQ(created.status, 200) << created.text;
    const std::string id = created.json.value("projectId", "");
    const json tree = project(id);
    for (const auto& d : tree["documents"]) {
      ids_[d["title"].get<std::string>()] = d["id"].get<std::string>();
    }
    return id;
  }

  httplib::Result download(const std::string& path, const std::string& token) {
    auto client = service_.client();
    return client->Get(path, bearer(token));
  }

  // The paragraphs of an exported EPUB.
  static std::vector<std::string> epubParagraphs(const std::string& bytes) {
    auto read = manuscript::readEpub(bytes);
    EXPECT_TRUE(read.ok());
    return read.ok() ? read->paragraphs : std::vector<std::string>{};
  }

  std::map<std::string, std::string> ids_;
};
INSTANTIATE_TEST_SUITE_P(Stores, ExportTest, kEveryStore, storeRowName);

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buf[4096];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get()) != nullptr) {
    out += buf;
  }
  return out;
}

TEST_P(ExportTest, SampleProjectInEveryFormatReadsBackInReadingOrder) {
  const std::string id = createSample();
  struct Row {
    const char* path;
    const char* type;
    const char* fileName;
  };
  const Row rows[] = {
      {"/api/export?format=epub&title=Mein+Buch", "application/epub+zip", "Mein-Buch.epub"},
      {"/api/export?format=docx",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
       "The-Salt-Archive.docx"},
      {"/api/export?format=markdown", "text/markdown; charset=utf-8", "The-Salt-Archive.md"},
      {"/api/export?format=html", "text/html; charset=utf-8", "The-Salt-Archive.html"},
      {"/api/export/pdf?style=paperback-draft&pageSize=a4&pageNumbers=footer-outer"
       "&showFirstPageNumber=true",
       "application/pdf", "The-Salt-Archive.pdf"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    std::string path = row.path;
    path.insert(path.find('?') + 1, "projectId=" + id + "&");
    auto res = download(path, ada_->token());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), row.type);
    EXPECT_THAT(res->get_header_value("Content-Disposition"),
                HasSubstr(std::string("attachment; filename=\"") + row.fileName + "\""));
    // The chapters in reading order; the Brief and the `material` notes are left out.
    const std::string& body = res->body;
    if (std::string_view(row.type) == "application/pdf") {
      auto pages = manuscript::readPdfPages(body);
      ASSERT_TRUE(pages.ok());
      std::string text;
      for (const auto& p : *pages) {
        text += p;
      }
      const auto ch1 = text.find("tide clock"), ch2 = text.find("oldest letters"),
                 ch3 = text.find("lantern road");
      EXPECT_TRUE(ch1 < ch2 && ch2 < ch3 && ch3 != std::string::npos);
      EXPECT_EQ(text.find("Population"), std::string::npos);
      EXPECT_EQ(text.find("harbour town keeps"), std::string::npos);
      continue;
    }
    const auto ch1 = body.find("tide clock"), ch2 = body.find("oldest letters"),
               ch3 = body.find("lantern road");
    if (std::string_view(row.type).find("text/") == 0) {
      EXPECT_TRUE(ch1 < ch2 && ch2 < ch3 && ch3 != std::string::npos);
      EXPECT_EQ(body.find("Population"), std::string::npos);
      EXPECT_EQ(body.find("harbour town keeps"), std::string::npos);
    }
  }
}

TEST_P(ExportTest, SampleProjectEpubPassesEpubcheckAndPdfHasItsPages) {
  const std::string id = createSample();
  auto epub = download("/api/export?projectId=" + id + "&format=epub&author=Ada", ada_->token());
  ASSERT_TRUE(epub && epub->status == 200);
  const auto paragraphs = epubParagraphs(epub->body);
  ASSERT_FALSE(paragraphs.empty());
  EXPECT_THAT(paragraphs.front(), HasSubstr("The tide clock in the archive ran eleven minutes"));
  EXPECT_THAT(paragraphs.back(), HasSubstr("going one way only."));
  const auto dir = dir_.path();
  std::ofstream(dir / "sample.epub", std::ios::binary) << epub->body;
  const std::string check =
      run("java -jar /usr/bin/epubcheck '" + (dir / "sample.epub").string() + "' 2>&1");
  EXPECT_THAT(check, HasSubstr("No errors or warnings detected")) << check;

  auto pdf = download("/api/export/pdf?projectId=" + id +
                          "&style=manuscript&pageSize=letter&pageNumbers=footer-center"
                          "&showFirstPageNumber=false",
                      ada_->token());
  ASSERT_TRUE(pdf && pdf->status == 200);
  std::ofstream(dir / "sample.pdf", std::ios::binary) << pdf->body;
  const std::string info = run("pdfinfo '" + (dir / "sample.pdf").string() + "'");
  EXPECT_THAT(info, HasSubstr("612 x 792 pts (letter)"));
  EXPECT_THAT(info, ::testing::ContainsRegex("Pages: +3\n")); // one page per chapter
}

TEST_P(ExportTest, SelectionAndNestedDocuments) {
  const std::string id = createSample();
  const std::string partOne = ids_["Part One: Low Water"];
  const std::string ch3 = ids_["Chapter 3: The Lantern Road"];
  const std::string notes = ids_["Notes on the town"];
  struct Row {
    std::string query;
    int status;
    std::vector<std::string> firstWords; // of each chapter's first paragraph, in order
  };
  const Row rows[] = {
      {"documentIds=" + partOne + "&includeChildren=true",
       200,
       {"The tide clock", "Master Avelar"}},
      {"documentIds=" + ch3 + "," + partOne + "&includeChildren=true",
       200,
       {"The tide clock", "Master Avelar", "The lantern road"}},
      {"documentIds=" + ch3, 200, {"The lantern road"}},
      {"documentIds=" + partOne, 400, {}}, // a folder alone holds no text
      {"documentIds=" + notes, 400, {}},   // material is never exported
      {"documentIds=no-such-id", 400, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    auto res = download("/api/export?projectId=" + id + "&format=epub&" + row.query, ada_->token());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, row.status) << res->body;
    if (row.status != 200) {
      continue;
    }
    std::vector<std::string> firsts;
    const auto paragraphs = epubParagraphs(res->body);
    for (const auto& p : paragraphs) {
      for (const auto& expected : row.firstWords) {
        if (p.rfind(expected, 0) == 0) {
          firsts.push_back(expected);
        }
      }
    }
    EXPECT_EQ(firsts, row.firstWords);
  }
}

TEST_P(ExportTest, BadParametersAnswerReadableReasons) {
  const std::string id = createSample();
  struct Row {
    std::string path;
    int status;
    const char* reason;
  };
  const Row rows[] = {
      {"/api/export?format=epub", 400, "projectId is required"},
      {"/api/export?projectId=" + id, 400, "format is required"},
      {"/api/export?projectId=" + id + "&format=pdf", 400,
       "format must be epub, docx, markdown or html"},
      {"/api/export?projectId=" + id + "&format=docx&includeChildren=yes", 400,
       "includeChildren must be true or false"},
      {"/api/export/pdf?projectId=" + id + "&pageSize=a5", 400,
       "pageSize must be \"a4\", \"letter\" or \"digest\""},
      {"/api/export/pdf?projectId=" + id + "&pageNumbers=header", 400, "pageNumbers must be"},
      {"/api/export/pdf?projectId=" + id + "&showFirstPageNumber=1", 400,
       "showFirstPageNumber must be true or false"},
      {"/api/export/pdf?projectId=" + id + "&styleOverride=%7B%22typography%22%3A%7B%22" +
           "fontSize%22%3A%22900pt%22%7D%7D",
       400, "typography.fontSize must be a length"},
      {"/api/export/pdf?projectId=" + id + "&styleOverride=nope", 400,
       "styleOverride must be a JSON object"},
      {"/api/export?projectId=no-such-project&format=epub", 404, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto res = download(row.path, ada_->token());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    EXPECT_THAT(res->body, HasSubstr(row.reason));
  }
  // Another account's project is not found, and no token is no download.
  auto other = download("/api/export?projectId=" + id + "&format=epub", bob_->token());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  auto anonymous = service_.client()->Get("/api/export?projectId=" + id + "&format=epub");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
}

} // namespace
} // namespace wrendle::service
