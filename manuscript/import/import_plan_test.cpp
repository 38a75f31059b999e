#include "manuscript/common/zip_writer.hpp"
#include "manuscript/import/import_plan.hpp"

#include <gtest/gtest.h>

namespace wrendle::manuscript {
namespace {

std::vector<std::string> documentPaths(const ImportPlan& plan) {
  std::vector<std::string> out;
  for (const ConvertedFile& f : plan.documents) {
    out.push_back(f.path);
  }
  return out;
}

std::vector<std::string> skippedLines(const ImportPlan& plan) {
  std::vector<std::string> out;
  for (const SkippedFile& s : plan.skipped) {
    out.push_back(s.path + ": " + s.reason);
  }
  return out;
}

using Paths = std::vector<std::string>;

TEST(ImportPlan, LooseFilesThroughEachChooser) {
  struct Row {
    const char* label;
    std::vector<ImportCandidate> files;
    bool keepRoot;
    Paths folders, documents, skipped;
  };
  const Row rows[] = {
      {"folder chooser keeps the folder",
       {{"Novel/ch1.md", "# One"}, {"Novel/ch2.md", "# Two"}},
       true,
       {"Novel"},
       {"Novel/ch1.md", "Novel/ch2.md"},
       {}},
      {"files chooser strips the shared folder",
       {{"Novel/ch1.md", "# One"}, {"Novel/ch2.md", "# Two"}},
       false,
       {},
       {"ch1.md", "ch2.md"},
       {}},
      {"junk is ignored before the root is looked at",
       {{"Novel/.DS_Store", "x"},
        {"__MACOSX/Novel/._ch1.md", "x"},
        {"Novel/Part 2/ch2.md", "Two"},
        {"Novel/Part 1/ch1.md", "One"},
        {"Novel\\Part 10\\ch3.md", "Three"}},
       true,
       {"Novel", "Novel/Part 1", "Novel/Part 2", "Novel/Part 10"},
       {"Novel/Part 2/ch2.md", "Novel/Part 1/ch1.md", "Novel/Part 10/ch3.md"},
       {}},
      {"skips keep their reasons and folders come from converted files only",
       {{"Book/a.md", "Text"}, {"Notes/old.doc", "x"}, {"Notes/blank.txt", "  "}},
       true,
       {"Book"},
       {"Book/a.md"},
       {"Notes/old.doc: Legacy Word documents are not supported yet.",
        "Notes/blank.txt: The file is empty."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ImportPlan plan = planFileImport(row.files, row.keepRoot);
    EXPECT_EQ(plan.folders, row.folders);
    EXPECT_EQ(documentPaths(plan), row.documents);
    EXPECT_EQ(skippedLines(plan), row.skipped);
  }
}

TEST(ImportPlan, FolderZip) {
  struct Row {
    const char* label;
    std::vector<ZipItem> entries;
    Paths folders, documents, skipped;
  };
  const Row rows[] = {
      {"single top folder is dropped, entries in path order",
       {{"Novel/", ""},
        {"Novel/ch10.md", "Ten"},
        {"Novel/ch2.md", "Two"},
        {"Novel/Extras/notes.txt", "Notes"},
        {"Novel/.DS_Store", "junk"},
        {"__MACOSX/Novel/._ch2.md", "junk"}},
       {"Extras"},
       {"ch2.md", "ch10.md", "Extras/notes.txt"},
       {}},
      {"names never climb out of the import",
       {{"../../etc/passwd.md", "root"}, {"/abs/x.txt", "abs"}, {"a/../../b.md", "b"}},
       {"a", "abs", "etc"},
       {"a/b.md", "abs/x.txt", "etc/passwd.md"},
       {}},
      {"other files skipped with their reasons",
       {{"Book/cover.png", "x"}, {"Book/a.md", "A"}, {"Book/b.pages", "x"}, {"Book/c.txt", ""}},
       {},
       {"a.md"},
       {"b.pages: Export from Pages as Markdown, text, or DOCX first.", "c.txt: The file is empty.",
        "cover.png: Only Markdown, text, DOCX, and Ulysses text files are imported from ZIP."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto plan = planFolderZipImport(*writeZip(row.entries));
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_EQ(plan->folders, row.folders);
    EXPECT_EQ(documentPaths(*plan), row.documents);
    EXPECT_EQ(skippedLines(*plan), row.skipped);
  }
}

TEST(ImportPlan, HostileFolderZipIsRefusedWhole) {
  const std::string bomb(8u << 20, 'a');
  auto plan = planFolderZipImport(*writeZip({{"a.md", "fine"}, {"bomb.txt", bomb}}));
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().message,
            "The archive is refused: an entry is compressed more than 200 times.");
  EXPECT_FALSE(planFolderZipImport("not a zip").ok());
}

} // namespace
} // namespace wrendle::manuscript
