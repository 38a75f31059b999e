#include "manuscript/common/zip_reader.hpp"
#include "manuscript/common/zip_writer.hpp"
#include "manuscript/import/project_archive.hpp"

#include <gtest/gtest.h>

namespace wrendle::manuscript {
namespace {

constexpr const char* kChapter =
    R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","marks":[{"type":"italic"}],"text":"Night"},{"type":"footnoteReference","attrs":{"id":"f1","body":"Dark.","label":"1"}}]}]})";

ProjectArchive sample() {
  ProjectArchive a;
  a.name = "Mein Buch: Teil 1/2";
  a.kind = "novel";
  a.language = "de";
  a.nodes = {
      {"c", std::nullopt, "folder", "characters", "Characters", "draft", "", ""},
      {"p1", std::nullopt, "folder", std::nullopt, "../../Part One", "draft", "", ""},
      {"ch1", "p1", "document", std::nullopt, "Kapitel \"Eins\"", "canon", kChapter,
       "Night\n\nFootnotes:\n\n[1] Dark."},
      {"ch2", "p1", "document", std::nullopt, "", "material", "not json at all", "x"},
      {"n", std::nullopt, "document", std::nullopt, ".hidden notes", "draft",
       R"({"type":"doc","content":[{"type":"paragraph"}]})", ""},
  };
  a.annotations = {{"ch1", 0, 5, "Night", "Too dark?", "resolved"}};
  a.cards = ordered_json::array({{{"kind", "character"}, {"name", "Ilse"}}});
  return a;
}

TEST(ProjectArchive, RoundTripsAndNamesFilesSafely) {
  ProjectArchive in = sample();
  auto zip = writeProjectArchive(in);
  ASSERT_TRUE(zip.ok()) << zip.error().message;

  auto reader = ZipReader::open(*zip);
  ASSERT_TRUE(reader.ok());
  std::vector<std::string> names;
  for (const ZipEntry& e : reader->entries()) {
    names.push_back(e.name);
  }
  const std::vector<std::string> expected = {
      "Mein Buch- Teil 1-2/project.json",
      "Mein Buch- Teil 1-2/01 Characters/",
      "Mein Buch- Teil 1-2/02 -..-Part One/",
      "Mein Buch- Teil 1-2/02 -..-Part One/01 Kapitel -Eins-.md",
      "Mein Buch- Teil 1-2/02 -..-Part One/02 Document.md",
      "Mein Buch- Teil 1-2/03 hidden notes.md",
  };
  EXPECT_EQ(names, expected);
  EXPECT_EQ(*reader->read(expected[3]), "*Night*[^1]\n\n[^1]: Dark.");

  auto out = readProjectArchive(*zip);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->name, in.name);
  EXPECT_EQ(out->kind, "novel");
  EXPECT_EQ(out->language, "de");
  ASSERT_EQ(out->nodes.size(), in.nodes.size());
  in.nodes[3].contentJson =
      R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null}}]})";
  for (size_t i = 0; i < in.nodes.size(); ++i) {
    SCOPED_TRACE(in.nodes[i].key);
    EXPECT_EQ(out->nodes[i].key, in.nodes[i].key);
    EXPECT_EQ(out->nodes[i].parentKey, in.nodes[i].parentKey);
    EXPECT_EQ(out->nodes[i].nodeKind, in.nodes[i].nodeKind);
    EXPECT_EQ(out->nodes[i].systemRole, in.nodes[i].systemRole);
    EXPECT_EQ(out->nodes[i].title, in.nodes[i].title);
    EXPECT_EQ(out->nodes[i].status, in.nodes[i].status);
    EXPECT_EQ(out->nodes[i].contentText, in.nodes[i].contentText);
    if (in.nodes[i].nodeKind == "document") {
      EXPECT_EQ(out->nodes[i].contentJson, in.nodes[i].contentJson) << "key order kept";
    }
  }
  ASSERT_EQ(out->annotations.size(), 1u);
  EXPECT_EQ(out->annotations[0].body, "Too dark?");
  EXPECT_EQ(out->annotations[0].state, "resolved");
  EXPECT_EQ(out->cards, in.cards);
  EXPECT_TRUE(holdsProjectJson(*zip));
  EXPECT_FALSE(holdsProjectJson(*writeZip({{"Novel/ch1.md", "x"}, {"notproject.json", "{}"}})));
}

std::string archiveWith(const std::string& projectJson, const char* name = "P/project.json") {
  return *writeZip({{name, projectJson}});
}

TEST(ProjectArchive, RefusesWhatCannotBeImported) {
  const std::string head =
      R"({"format":"wrendle-project-archive","version":1,"project":{"name":"P","kind":"novel"},)";
  const std::string doc = R"({"type":"doc","content":[{"type":"paragraph"}]})";
  std::string deep = R"("nodes":[{"key":"k0","nodeKind":"folder","title":"0"})";
  for (int i = 1; i <= kMaxArchiveTreeDepth; ++i) {
    deep += R"(,{"key":"k)" + std::to_string(i) + R"(","parentKey":"k)" + std::to_string(i - 1) +
            R"(","nodeKind":"folder","title":"t"})";
  }
  deep += "]}";
  struct Row {
    const char* label;
    std::string zip;
    const char* message;
  };
  const Row rows[] = {
      {"not a zip", "plain text", "This file is not a ZIP archive."},
      {"no project.json", *writeZip({{"Novel/ch1.md", "x"}}), "the ZIP holds no project.json"},
      {"two project.json", *writeZip({{"a/project.json", "{}"}, {"b/project.json", "{}"}}),
       "more than one project.json"},
      {"malformed", archiveWith("{nope"), "project.json is not valid JSON"},
      {"other format", archiveWith(R"({"format":"x","version":1})"), "not a Wrendle project file"},
      {"other version", archiveWith(R"({"format":"wrendle-project-archive","version":2})"),
       "a version this application does not read"},
      {"blank name",
       archiveWith(
           R"({"format":"wrendle-project-archive","version":1,"project":{"name":" ","kind":""},"nodes":[]})"),
       "project.name must not be empty"},
      {"no nodes", archiveWith(head.substr(0, head.size() - 1) + "}"), "nodes must be a list"},
      {"bad status",
       archiveWith(head +
                   R"("nodes":[{"key":"a","nodeKind":"document","title":"t","status":"done"}]})"),
       "nodes[0].status has an unknown value"},
      {"bad kind", archiveWith(head + R"("nodes":[{"key":"a","nodeKind":"file","title":"t"}]})"),
       "nodes[0].nodeKind has an unknown value"},
      {"unknown parent",
       archiveWith(
           head +
           R"("nodes":[{"key":"a","parentKey":"b","nodeKind":"document","title":"t"},{"key":"b","nodeKind":"folder","title":"t"}]})"),
       "nodes[0].parentKey names no earlier node"},
      {"self parent",
       archiveWith(head +
                   R"("nodes":[{"key":"a","parentKey":"a","nodeKind":"folder","title":"t"}]})"),
       "nodes[0].parentKey names no earlier node"},
      {"duplicate key",
       archiveWith(
           head +
           R"("nodes":[{"key":"a","nodeKind":"folder","title":"t"},{"key":"a","nodeKind":"folder","title":"t"}]})"),
       "nodes[1].key is used twice"},
      {"too deep", archiveWith(head + deep), "nested deeper than 64 folders"},
      {"bad content",
       archiveWith(
           head +
           R"("nodes":[{"key":"a","nodeKind":"document","title":"t","contentJson":{"type":"doc","content":[{"type":"text","text":"x"}]}}]})"),
       "nodes[0].contentJson is not a valid document"},
      {"unknown role",
       archiveWith(
           head + R"("nodes":[{"key":"a","nodeKind":"folder","systemRole":"admin","title":"t"}]})"),
       "nodes[0].systemRole has an unknown value"},
      {"annotation on a folder",
       archiveWith(
           head +
           R"("nodes":[{"key":"a","nodeKind":"folder","title":"t"}],"annotations":[{"documentKey":"a","rangeFrom":1,"rangeTo":2,"quote":"","body":"b"}]})"),
       "annotations[0].documentKey names no document"},
      {"reversed range",
       archiveWith(
           head + R"("nodes":[{"key":"a","nodeKind":"document","title":"t","contentJson":)" + doc +
           R"(}],"annotations":[{"documentKey":"a","rangeFrom":3,"rangeTo":2,"quote":"","body":"b"}]})"),
       "annotations[0].rangeFrom is after rangeTo"},
      {"long title",
       archiveWith(head + R"("nodes":[{"key":"a","nodeKind":"folder","title":")" +
                   std::string(501, 'x') + R"("}]})"),
       "nodes[0].title is longer than 500 characters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto archive = readProjectArchive(row.zip);
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(archive.error().kind, ErrorKind::Invalid);
    EXPECT_NE(archive.error().message.find(row.message), std::string::npos)
        << archive.error().message;
  }
}

TEST(ProjectArchive, SafeFileNames) {
  struct Row {
    const char* title;
    const char* name;
  };
  const Row rows[] = {
      {"Chapter One", "Chapter One"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
      {"..", "X"},
      {"  ...hidden  ", "hidden"},
      {"tab\tand\nnewline", "tab-and-newline"},
      {"", "X"},
      {"Caffè perché", "Caffè perché"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(safeFileName(row.title, "X"), row.name);
  }
  // A cut never splits a character: "é" is two bytes.
  EXPECT_EQ(safeFileName("ééé", "X", 5), "éé");
}

} // namespace
} // namespace wrendle::manuscript
