// The index and what the navigator lists: the middle column's rows, the Library's count, the
// folder tree, the system folders and the Brief.
#include "client/workspace/listing.hpp"
#include "client/workspace/testing.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::workspace {
namespace {

using testing::project;

// The novel every test reads: a Brief, two system folders, top-level documents around three
// folders (one whose only children are folders, one holding a Brief-titled document).
json novel() {
  json p = project("p1", {
                             {0, 'D', "brief", "Project Brief", "", "canon", "  A city.  "},
                             {0, 'F', "chars", "Characters", "characters"},
                             {1, 'D', "profile", "Mara"},
                             {0, 'F', "locs", "Locations", "locations"},
                             {0, 'D', "intro"},
                             {0, 'F', "part1"},
                             {1, 'D', "ch1"},
                             {1, 'F', "notes"},
                             {2, 'D', "n1"},
                             {1, 'D', "sketch", "Story Sketch"},
                             {1, 'D', "ch2"},
                             {0, 'F', "shelf"},
                             {1, 'F', "a"},
                             {2, 'D', "a1"},
                             {1, 'F', "b"},
                             {0, 'D', "outro"},
                         });
  p["characters"] = json::array({json::object(), json::object()});
  p["charterItems"] = json::array({json::object()});
  return p;
}

// "D id depth" for documents, "S id depth count" for sections.
std::vector<std::string> rows(const std::vector<ListingRow>& listed) {
  std::vector<std::string> out;
  for (const ListingRow& r : listed)
    out.push_back(r.kind == ListingRow::Kind::Document
                      ? "D " + r.id + " " + std::to_string(r.depth)
                      : "S " + r.id + " " + std::to_string(r.depth) + " " +
                            std::to_string(r.count));
  return out;
}

TEST(Listing, DocumentsFirstThenASectionPerFolder) {
  struct Row {
    const char* label;
    std::optional<std::string> folderId;
    std::vector<std::string> expected;
  };
  const Row table[] = {
      {"top level: no Brief, no system folder, sections nested a level deeper",
       std::nullopt,
       {"D intro 0", "D outro 0", "S part1 0 2", "D ch1 1", "D ch2 1", "S notes 1 1", "D n1 2",
        "S shelf 0 0", "S a 1 1", "D a1 2", "S b 1 0"}},
      {"a folder: its Brief-titled document is left out and not counted",
       "part1",
       {"D ch1 0", "D ch2 0", "S notes 0 1", "D n1 1"}},
      {"a folder whose children are folders only: section headers only at its level",
       "shelf",
       {"S a 0 1", "D a1 1", "S b 0 0"}},
      {"an empty folder", "b", {}},
      {"a system folder lists its profile documents", "chars", {"D profile 0"}},
      {"a document is not a folder", "intro", {}},
      {"an unknown id", "gone", {}},
  };
  ProjectIndex index = indexProject(novel());
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(rows(listing(index, r.folderId)), r.expected);
    std::vector<std::string> documents;
    for (const std::string& row : r.expected)
      if (row[0] == 'D')
        documents.push_back(row.substr(2, row.find(' ', 2) - 2));
    EXPECT_EQ(listedDocuments(index, r.folderId), documents);
    EXPECT_EQ(firstListedDocument(index, r.folderId),
              documents.empty() ? std::nullopt : std::optional(documents.front()));
  }
  EXPECT_EQ(topLevelDocumentCount(index), 6u);
}

TEST(Listing, SiblingOrderIsSortOrderThenCreationOverTheListOrder) {
  json p = project("p1", {{0, 'D', "late"}, {0, 'D', "early"}, {0, 'D', "last"}});
  p["documents"][0]["sortOrder"] = 1;
  p["documents"][1]["sortOrder"] = 1;
  p["documents"][0]["createdAt"] = "2026-03-02T08:00:00.000Z";
  p["documents"][2]["sortOrder"] = 9007199254740991LL; // made on this device, not yet sent
  p["documents"][2]["parentId"] = nullptr;
  EXPECT_EQ(listedDocuments(indexProject(p), std::nullopt),
            (std::vector<std::string>{"early", "late", "last"}));
}

TEST(Listing, FolderTreeHoldsOrdinaryFoldersDepthFirst) {
  EXPECT_EQ(folderTree(indexProject(novel())), (std::vector<TreeFolder>{{"part1", "part1", 0},
                                                                        {"notes", "notes", 1},
                                                                        {"shelf", "shelf", 0},
                                                                        {"a", "a", 1},
                                                                        {"b", "b", 1}}));
  EXPECT_EQ(systemFolders(indexProject(novel())),
            (std::vector<SystemFolder>{{"chars", "characters", 2}, {"locs", "locations", 0}}));
}

TEST(Listing, ParentCyclesInBadDataEndTheWalk) {
  json p = project("p1", {{0, 'F', "x"}, {1, 'F', "y"}, {2, 'D', "d"}});
  p["documents"][0]["parentId"] = "y"; // x in y in x: nothing at the top level reaches them
  ProjectIndex index = indexProject(p);
  EXPECT_EQ(rows(listing(index, "x")), (std::vector<std::string>{"S y 0 1", "D d 1"}));
  EXPECT_TRUE(listing(index, std::nullopt).empty());
  EXPECT_TRUE(folderTree(index).empty());
}

TEST(Model, BriefIsTheFirstTopLevelNodeWithABriefTitle) {
  struct Row {
    const char* label;
    json project;
    std::optional<std::string> brief;
    BriefState state;
  };
  auto withBrief = [](std::string title, std::string status, std::string text) {
    return project("p", {{0, 'F', "f"},
                         {1, 'D', "nested", "Project Brief", "", "canon", "deep"},
                         {0, 'D', "b", title, "", status, text}});
  };
  const Row table[] = {
      {"canon with text", withBrief("Project Brief", "canon", "A city."), "b", BriefState::Final},
      {"draft with text", withBrief("Story Sketch", "draft", "A city."), "b", BriefState::Draft},
      {"material with text", withBrief("Story Sketch", "material", "x"), "b", BriefState::Draft},
      {"canon but only white space (NBSP and a line break)",
       withBrief("Project Brief", "canon", "\u00a0\n "), "b", BriefState::Empty},
      {"titles are exact: a nested one or a near miss is no Brief",
       withBrief("project brief", "canon", "A city."), std::nullopt, BriefState::Missing},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    ProjectIndex index = indexProject(r.project);
    EXPECT_EQ(index.brief() ? std::optional(index.brief()->id) : std::nullopt, r.brief);
    EXPECT_EQ(index.briefState(), r.state);
  }
}

TEST(Model, MissingOrMistypedFieldsReadAsDefaults) {
  json p = {{"id", "p"},
            {"language", nullptr},
            {"isSample", "yes"},
            {"documents",
             {{{"id", "d"}, {"sortOrder", 2.7}, {"title", 5}},
              {{"id", 7}},
              "not a record",
              {{"id", "d"}, {"title", "second record with the same id"}}}}};
  ProjectIndex index = indexProject(p);
  EXPECT_EQ(index.language, "auto");
  EXPECT_FALSE(index.isSample);
  ASSERT_EQ(index.nodes().size(), 2u);
  const Node* d = index.find("d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->title, "");
  EXPECT_EQ(d->status, "draft");
  EXPECT_EQ(d->sortOrder, 2);
  EXPECT_FALSE(d->parentId);

  ProjectIndex copy = index; // copies share the tables and still answer
  EXPECT_EQ(copy.find("d"), d);
}

} // namespace
} // namespace wrendle::client::workspace
