// The selection rules: clicks on projects, folders and documents, restoring on start, the
// saved form, temporary ids becoming real, Ctrl+N's folder and what a trash leaves selected.
#include "client/workspace/listing.hpp"
#include "client/workspace/moves.hpp"
#include "client/workspace/selection.hpp"
#include "client/workspace/testing.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::workspace {
namespace {

using Ids = std::vector<std::string>;
using testing::project;

// part1 lists c1 c2 [notes: n1 n2]; a system folder; an empty folder; top-level documents.
json bookRecord() {
  return project("p1", {
                           {0, 'D', "brief", "Project Brief"},
                           {0, 'F', "chars", "Characters", "characters"},
                           {1, 'D', "profile"},
                           {0, 'D', "t1"},
                           {0, 'F', "part1"},
                           {1, 'D', "c1"},
                           {1, 'D', "c2"},
                           {1, 'F', "notes"},
                           {2, 'D', "n1"},
                           {2, 'D', "n2"},
                           {0, 'F', "empty"},
                           {0, 'D', "t2"},
                       });
}
ProjectIndex book() {
  return indexProject(bookRecord());
}

ProjectIndex other() {
  return indexProject(project("p2", {{0, 'F', "f2"}, {1, 'D', "x"}}));
}

Selection in(std::optional<std::string> folder, std::optional<std::string> document, Ids selected,
             std::optional<std::string> anchor = std::nullopt) {
  Selection s;
  s.projectId = "p1";
  s.folderId = std::move(folder);
  s.documentId = std::move(document);
  s.selectedIds = std::move(selected);
  s.anchorId = std::move(anchor);
  return s;
}

TEST(Selection, DocumentClicks) {
  struct Row {
    const char* label;
    Selection before;
    std::string clicked;
    bool toggle, range;
    Selection after;
  };
  const Row table[] = {
      {"plain: alone, and the anchor", in("part1", "c1", {"c1", "c2"}), "n1", false, false,
       in("part1", "n1", {"n1"}, "n1")},
      {"Ctrl adds and makes it current", in("part1", "c1", {"c1"}, "c1"), "n2", true, false,
       in("part1", "n2", {"c1", "n2"}, "n2")},
      {"Ctrl removing the current document: the first remaining one is current",
       in("part1", "c2", {"c1", "c2", "n1"}, "c1"), "c2", true, false,
       in("part1", "c1", {"c1", "n1"}, "c2")},
      {"Ctrl removing the last one leaves nothing current", in("part1", "c1", {"c1"}), "c1", true,
       false, in("part1", std::nullopt, {}, "c1")},
      {"Shift: the listing from the anchor, the anchor stays", in("part1", "n2", {"n2"}, "c2"),
       "n2", false, true, in("part1", "n2", {"c2", "n1", "n2"}, "c2")},
      {"Shift upwards keeps listing order", in("part1", "n2", {"n2"}, "n2"), "c1", false, true,
       in("part1", "c1", {"c1", "c2", "n1", "n2"}, "n2")},
      {"Shift without an anchor starts at the current document, which becomes the anchor",
       in("part1", "c2", {"c2"}), "n1", false, true, in("part1", "n1", {"c2", "n1"}, "c2")},
      {"Shift wins over Ctrl", in("part1", "c1", {"c1"}, "c1"), "c2", true, true,
       in("part1", "c2", {"c1", "c2"}, "c1")},
      {"Shift on a document outside the listing selects only it", in("part1", "c1", {"c1"}, "c1"),
       "t1", false, true, in("part1", "t1", {"t1"}, "c1")},
      {"Shift from an anchor outside the listing selects only the clicked one",
       in("part1", "c1", {"c1"}, "t2"), "c2", false, true, in("part1", "c2", {"c2"}, "t2")},
      {"the Brief is not a listable document: nothing changes", in("part1", "c1", {"c1"}), "brief",
       false, false, in("part1", "c1", {"c1"})},
      {"a folder is not a document: nothing changes", in("part1", "c1", {"c1"}), "notes", true,
       false, in("part1", "c1", {"c1"})},
  };
  ProjectIndex index = book();
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(selectDocument(index, r.before, r.clicked, r.toggle, r.range), r.after);
  }
}

TEST(Selection, FolderClicks) {
  struct Row {
    const char* label;
    Selection before;
    std::string clicked;
    bool shift;
    Selection after;
    std::optional<std::string> tab;
  };
  Selection cards = in(std::nullopt, "t1", {"t1"});
  cards.mode = "project";
  cards.projectTab = "characters";
  const Row table[] = {
      {"ordinary: selected, its first document alone", in(std::nullopt, "t1", {"t1"}, "t1"),
       "part1", false, in("part1", "c1", {"c1"}), std::nullopt},
      {"its first document may sit in a section", in(std::nullopt, "t1", {"t1"}), "notes", false,
       in("notes", "n1", {"n1"}), std::nullopt},
      {"an empty folder: nothing current", in(std::nullopt, "t1", {"t1"}), "empty", false,
       in("empty", std::nullopt, {}), std::nullopt},
      {"a system folder opens its card tab", in(std::nullopt, "t1", {"t1"}), "chars", false, cards,
       "characters"},
      {"Shift adds what is missing, the folder stays", in(std::nullopt, "t1", {"t1", "n1"}),
       "part1", true, in(std::nullopt, "t1", {"t1", "n1", "c1", "c2", "n2"}), std::nullopt},
      {"Shift removes all when all were selected; the first left is current",
       in(std::nullopt, "n1", {"n2", "t2", "n1"}, "n1"), "notes", true,
       in(std::nullopt, "t2", {"t2"}, "n1"), std::nullopt},
      {"Shift removing everything leaves nothing current", in(std::nullopt, "n1", {"n1", "n2"}),
       "notes", true, in(std::nullopt, std::nullopt, {}), std::nullopt},
      {"a document id changes nothing", in(std::nullopt, "t1", {"t1"}), "t2", false,
       in(std::nullopt, "t1", {"t1"}), std::nullopt},
  };
  ProjectIndex index = book();
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    FolderChoice choice = selectFolder(index, r.before, r.clicked, r.shift);
    EXPECT_EQ(choice.selection, r.after);
    EXPECT_EQ(choice.openTab, r.tab);
  }
}

TEST(Selection, ProjectsAndOpeningById) {
  Selection current = in("part1", "c2", {"c2"}, "c2");
  current.projectTab = "locations";
  Selection chosen = selectProject(book(), current);
  Selection expected = in(std::nullopt, "t1", {"t1"});
  expected.projectTab = "locations";
  EXPECT_EQ(chosen, expected);

  std::vector<ProjectIndex> projects{book(), other()};
  std::optional<Selection> opened = openDocument(projects, current, "x");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->projectId, "p2");
  EXPECT_EQ(opened->folderId, "f2");
  EXPECT_EQ(opened->selectedIds, Ids{"x"});
  EXPECT_FALSE(openDocument(projects, current, "brief"));
  EXPECT_FALSE(openDocument(projects, current, "nowhere"));
}

TEST(Selection, RestoreOnStart) {
  struct Row {
    const char* label;
    json saved;
    std::optional<std::string> project, folder, document;
    std::string mode, tab;
  };
  const Row table[] = {
      {"everything still there",
       {{"projectId", "p1"},
        {"folderId", "part1"},
        {"documentId", "n2"},
        {"selectionMode", "document"},
        {"projectTab", "locations"}},
       "p1",
       "part1",
       "n2",
       "document",
       "locations"},
      {"a deleted document: the first of the saved folder",
       {{"projectId", "p1"}, {"folderId", "notes"}, {"documentId", "deleted"}},
       "p1",
       "notes",
       "n1",
       "document",
       "brief"},
      {"a deleted document and an empty folder: the first of the project",
       {{"projectId", "p1"}, {"folderId", "empty"}, {"documentId", "deleted"}},
       "p1",
       "empty",
       "t1",
       "document",
       "brief"},
      {"a folder of another project is ignored",
       {{"projectId", "p1"}, {"folderId", "f2"}, {"documentId", "c2"}},
       "p1",
       std::nullopt,
       "c2",
       "document",
       "brief"},
      {"a document of another project is ignored",
       {{"projectId", "p1"}, {"documentId", "x"}},
       "p1",
       std::nullopt,
       "t1",
       "document",
       "brief"},
      {"the Brief is not restored as a document",
       {{"projectId", "p1"}, {"documentId", "brief"}},
       "p1",
       std::nullopt,
       "t1",
       "document",
       "brief"},
      {"a deleted project: the first one",
       {{"projectId", "gone"}, {"folderId", "part1"}, {"documentId", "c2"}},
       "p1",
       "part1",
       "c2",
       "document",
       "brief"},
      {"project mode is kept",
       {{"projectId", "p2"}, {"selectionMode", "project"}, {"projectTab", "bibliography"}},
       "p2",
       std::nullopt,
       "x",
       "project",
       "bibliography"},
      {"a tab that is not one of the five reads as brief",
       {{"projectId", "p1"}, {"projectTab", "charter"}},
       "p1",
       std::nullopt,
       "t1",
       "document",
       "brief"},
      {"nothing saved", nullptr, "p1", std::nullopt, "t1", "document", "brief"},
      {"wrong types read as absent",
       {{"projectId", 3}, {"folderId", {1}}, {"selectionMode", true}, {"projectTab", nullptr}},
       "p1",
       std::nullopt,
       "t1",
       "document",
       "brief"},
  };
  std::vector<ProjectIndex> projects{book(), other()};
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    Selection s = restoreSelection(projects, r.saved);
    EXPECT_EQ(s.projectId, r.project);
    EXPECT_EQ(s.folderId, r.folder);
    EXPECT_EQ(s.documentId, r.document);
    EXPECT_EQ(s.selectedIds, r.document ? Ids{*r.document} : Ids{});
    EXPECT_EQ(s.mode, r.mode);
    EXPECT_EQ(s.projectTab, r.tab);
  }
}

TEST(Selection, RestoreWithoutDocumentsIsProjectMode) {
  std::vector<ProjectIndex> projects{indexProject(project("p9", {{0, 'F', "f"}}))};
  Selection s = restoreSelection(projects, {{"projectId", "p9"}, {"selectionMode", "document"}});
  EXPECT_EQ(s.projectId, "p9");
  EXPECT_FALSE(s.documentId);
  EXPECT_EQ(s.mode, "project");
  EXPECT_EQ(restoreSelection({}, nullptr).projectId, std::nullopt);
}

TEST(Selection, SavedFormRestoresTheSameSelection) {
  Selection s = in("part1", "n2", {"n2"});
  s.projectTab = "story-bible";
  json saved = savedForm(s);
  EXPECT_EQ(saved, (json{{"projectId", "p1"},
                         {"documentId", "n2"},
                         {"folderId", "part1"},
                         {"selectionMode", "document"},
                         {"projectTab", "story-bible"}}));
  EXPECT_EQ(restoreSelection({book()}, saved), s);
  EXPECT_EQ(savedForm(Selection{})["projectId"], nullptr);
}

TEST(Selection, TemporaryIdsAreRemappedEverywhere) {
  Selection s = in("local:f", "local:d", {"c1", "local:d", "local:e"}, "local:e");
  Selection remapped = remapIds(s, {{"local:f", "f9"}, {"local:d", "d9"}, {"local:e", "e9"}});
  EXPECT_EQ(remapped, in("f9", "d9", {"c1", "d9", "e9"}, "e9"));
}

TEST(Selection, CtrlNCreatesInTheCurrentFolder) {
  struct Row {
    const char* label;
    Selection selection;
    std::optional<std::string> folder;
  };
  const Row table[] = {
      {"the current document's folder over the selected one", in(std::nullopt, "n1", {"n1"}),
       "notes"},
      {"a top-level current document: the top level", in("part1", "t1", {"t1"}), std::nullopt},
      {"no current document: the selected folder", in("empty", std::nullopt, {}), "empty"},
      {"a current document gone: the selected folder", in("part1", "gone", {}), "part1"},
      {"nothing: the top level", in(std::nullopt, std::nullopt, {}), std::nullopt},
  };
  ProjectIndex index = book();
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(currentFolderForCreate(index, r.selection), r.folder);
  }
}

TEST(Selection, WhatATrashLeavesSelected) {
  struct Row {
    const char* label;
    std::string trashed;
    Selection before;
    Selection after;
  };
  const Row table[] = {
      {"the selected folder: the first remaining document at the top level", "part1",
       in("part1", "c2", {"c1", "c2"}, "c1"), in(std::nullopt, "t1", {"t1"})},
      {"the current document: the first remaining one of the folder", "c1",
       in("part1", "c1", {"c1"}, "c1"), in("part1", "c2", {"c2"})},
      {"a folder holding the current document: the folder stays", "notes",
       in("part1", "n2", {"n1", "n2"}), in("part1", "c1", {"c1"})},
      {"another document: only leaves the selection and the anchor", "c2",
       in("part1", "c1", {"c1", "c2"}, "c2"), in("part1", "c1", {"c1"})},
      {"a top-level document: the next one of the top level", "t1",
       in(std::nullopt, "t1", {"t1"}, "t1"), in(std::nullopt, "t2", {"t2"})},
  };
  ProjectIndex index = book();
  for (const Row& r : table) {
    SCOPED_TRACE(r.label);
    Ids removed = subtree(index, r.trashed);
    ProjectIndex remaining = indexProject(withoutNodes(bookRecord(), removed));
    EXPECT_EQ(selectionAfterTrash(remaining, r.before, removed), r.after);
  }
}

} // namespace
} // namespace wrendle::client::workspace
