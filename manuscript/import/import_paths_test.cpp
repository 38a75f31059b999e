#include "manuscript/import/import_paths.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace wrendle::manuscript {
namespace {

TEST(ImportPaths, Normalise) {
  struct Row {
    const char* in;
    const char* loose;
    const char* archive;
  };
  const Row rows[] = {
      {"Novel\\Part 1\\ch1.md", "Novel/Part 1/ch1.md", "Novel/Part 1/ch1.md"},
      {"//Novel///ch1.md ", "Novel/ch1.md", "Novel/ch1.md"},
      {"../../etc/passwd.md", "../../etc/passwd.md", "etc/passwd.md"},
      {"a/./b/../c.txt", "a/./b/../c.txt", "a/b/c.txt"},
      {"/", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(normalisePath(row.in), row.loose);
    EXPECT_EQ(normaliseArchivePath(row.in), row.archive);
  }
}

TEST(ImportPaths, Junk) {
  struct Row {
    const char* path;
    bool junk;
  };
  const Row rows[] = {
      {"__MACOSX/Novel/ch1.md", true},  {"Novel/._ch1.md", true},
      {"Novel/.DS_Store", true},        {"Thumbs.db", true},
      {"Novel/__MACOSX/ch1.md", false}, {"Novel/ch1.md", false},
      {"Novel/.hidden.md", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(isJunkPath(row.path), row.junk);
  }
}

TEST(ImportPaths, CommonRoot) {
  struct Row {
    const char* label;
    std::vector<std::string> in, out;
  };
  const Row rows[] = {
      {"shared top folder", {"Novel/ch1.md", "Novel/Part/ch2.md"}, {"ch1.md", "Part/ch2.md"}},
      {"one file at the top", {"Novel/ch1.md", "ch2.md"}, {"Novel/ch1.md", "ch2.md"}},
      {"different tops", {"A/ch1.md", "B/ch2.md"}, {"A/ch1.md", "B/ch2.md"}},
      {"prefix is not a folder", {"Novel/a.md", "Novella/b.md"}, {"Novel/a.md", "Novella/b.md"}},
      {"single file in a folder", {"Novel/ch1.md"}, {"ch1.md"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> paths = row.in;
    stripCommonRoot(paths);
    EXPECT_EQ(paths, row.out);
  }
}

TEST(ImportPaths, PathOrderIsNaturalCaseInsensitiveAndShallowFirst) {
  std::vector<std::string> paths = {"b/ch10.md", "ch10.md", "B/ch2.md", "ch2.md",
                                    "a",         "Ch1.md",  "b",        "a/x/y.md"};
  std::stable_sort(paths.begin(), paths.end(), pathLess);
  const std::vector<std::string> expected = {"a",       "b",        "Ch1.md",    "ch2.md",
                                             "ch10.md", "B/ch2.md", "b/ch10.md", "a/x/y.md"};
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(folderPaths({"Novel/Part 10/a.md", "Novel/Part 2/b.md", "Notes/c.md"}),
            (std::vector<std::string>{"Notes", "Novel", "Novel/Part 2", "Novel/Part 10"}));
}

TEST(ImportPaths, Titles) {
  struct Row {
    const char* path;
    const char* title;
  };
  const Row rows[] = {
      {"Novel/Chapter One.md", "Chapter One"},
      {"notes.TXT", "notes"},
      {"draft.markdown", "draft"},
      {"a/b.mkdn", "b"},
      {"x.docx", "x.docx"},
      {"Novel/ .md", "Imported"},
      {"", "Imported"},
      {"Part 2", "Part 2"},
      {"archive.md.txt", "archive.md"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(titleFromPath(row.path), row.title);
  }
  EXPECT_EQ(extensionOf("a/B.DocX"), ".docx");
  EXPECT_EQ(extensionOf("a.b/README"), "");
  EXPECT_EQ(extensionOf(".profile"), "");
}

} // namespace
} // namespace wrendle::manuscript
