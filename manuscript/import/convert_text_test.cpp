#include "content/markdown.hpp"
#include "content/tree_json.hpp"
#include "manuscript/import/convert_text.hpp"
#include "manuscript/import/read_file.hpp"

#include <gtest/gtest.h>

namespace wrendle::manuscript {
namespace {

using content::NodeType;

TEST(ConvertText, MarkdownTest) {
  struct Row {
    const char* path;
    const char* text;
    bool markdown;
  };
  const Row rows[] = {
      {"a.md", "plain words", true},
      {"a.MKDN", "plain words", true},
      {"a.txt", "plain words\nmore", false},
      {"a.txt", "# Title\n", true},
      {"a.txt", "####### seven\n", false},
      {"a.txt", "#nospace\n", false},
      {"a.txt", "intro\n   - item\n", true},
      {"a.txt", "    - four blanks\n", false},
      {"a.txt", "12. twelfth\n", true},
      {"a.txt", "12.no blank\n", false},
      {"a.txt", "see [the site](https://example.org)\n", true},
      {"a.txt", "see [] and ()\n", false},
      {"a.txt", "a **bold** claim\n", true},
      {"a.txt", "a __bold__ claim\n", true},
      {"a.txt", "2 ** 3\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(looksLikeMarkdown(row.path, row.text), row.markdown);
  }
}

TEST(ConvertText, PlainTextParagraphs) {
  const ImportedDocument doc = convertText(
      "my-first__draft.txt", "\xEF\xBB\xBF  One\r\nline  two \r\n\r\n\r\nThree\rfour\n\n\n", false);
  ASSERT_EQ(doc.content.content.size(), 2u);
  EXPECT_EQ(doc.content.content[0].content[0].text, "One line two");
  EXPECT_EQ(doc.content.content[1].content[0].text, "Three four");
  EXPECT_EQ(doc.contentText, "One line two\n\nThree four");
  EXPECT_EQ(doc.title, "One line two");
}

TEST(ConvertText, MarkdownKeepsInlineMarkupListsAndFootnotes) {
  const std::string md = "# The *Long* Night\n\nShe *ran*.[^1]\n\n- first\n- second\n\n"
                         "> quoted\n\n[^1]: Not far.\n";
  const ImportedDocument doc = convertText("night.md", md, true);
  EXPECT_EQ(doc.title, "The Long Night");
  EXPECT_EQ(content::documentToJson(doc.content),
            content::documentToJson(content::markdownToDocument(md)));
  ASSERT_GE(doc.content.content.size(), 4u);
  EXPECT_EQ(doc.content.content[2].type, NodeType::BulletList);
  EXPECT_EQ(doc.content.content[3].type, NodeType::Blockquote);
  EXPECT_NE(doc.contentText.find("Footnotes:\n\n[1] Not far."), std::string::npos);
}

TEST(ConvertText, Titles) {
  const std::string longText(300, 'a');
  struct Row {
    const char* label;
    const char* hint;
    std::string text;
    bool markdown;
    std::string title;
  };
  const Row rows[] = {
      {"first heading wins", "x.md", "intro\n\n## Second\n\n# First", true, "Second"},
      {"first block without heading", "x.md", "Just   a\nparagraph", true, "Just a paragraph"},
      {"300 characters", "x.md", longText, true, std::string(87, 'a') + "..."},
      {"90 characters stay", "x.md", std::string(90, 'b'), true, std::string(90, 'b')},
      {"cut is trimmed", "x.md", std::string(86, 'c') + " dddd", true,
       std::string(86, 'c') + "..."},
      {"hint when blank", "my-first__draft.markdown", "   \n\n", false, "my first draft"},
      {"hint without extension", "---", "\n", false, "Imported document"},
      {"list item text", "x.md", "- alpha\n- beta", true, "alpha"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(convertText(row.hint, row.text, row.markdown).title, row.title);
  }
}

TEST(ReadFile, LooseFileReasons) {
  struct Row {
    const char* path;
    std::string bytes;
    const char* reason; // nullptr: converted
  };
  const std::string utf16 = std::string("\xFF\xFE# \0T\0i\0t\0l\0e\0", 14);
  const Row rows[] = {
      {"a.doc", "text", "Legacy Word documents are not supported yet."},
      {"a.RTF", "text", "RTF import is not supported yet."},
      {"a.pdf", "text", "PDF import is not supported yet."},
      {"a.scriv", "text", "Import an export from Scrivener for now."},
      {"a.ulyz", "text", "Export from Ulysses as Markdown or plain text first."},
      {"a.pages", "text", "Export from Pages as Markdown, text, or DOCX first."},
      {"utf16.txt", utf16, "The file does not look like readable text."},
      {"controls.txt", std::string(10, '\x01') + std::string(90, 'a'),
       "The file does not look like readable text."},
      {"few controls.txt", std::string(8, '\x01') + std::string(92, 'a'), nullptr},
      {"latin1.txt", "caf\xE9", "The text encoding is not supported yet."},
      {"blank.md", " \n\t\n", "The file is empty."},
      {"empty.md", "", "The file is empty."},
      {"fake.docx", std::string("PK\x03\x04\0\0", 6), "This file is not a ZIP archive."},
      {"text.docx", "words", nullptr},
      {"image.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10),
       "The file does not look like readable text."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    FileConversion c = convertLooseFile(row.path, row.bytes);
    if (row.reason == nullptr) {
      EXPECT_TRUE(std::holds_alternative<ImportedDocument>(c));
    } else {
      ASSERT_TRUE(std::holds_alternative<ImportSkip>(c));
      EXPECT_EQ(std::get<ImportSkip>(c).reason, row.reason);
    }
  }
}

TEST(ReadFile, NotesTxtWithAHeadingIsMarkdown) {
  FileConversion c = convertLooseFile("notes.txt", "# Title\n\nSome *notes*.\n");
  ASSERT_TRUE(std::holds_alternative<ImportedDocument>(c));
  const ImportedDocument& doc = std::get<ImportedDocument>(c);
  EXPECT_EQ(doc.title, "Title");
  EXPECT_EQ(doc.content.content[0].type, NodeType::Heading);
  EXPECT_EQ(doc.contentText, "Title\n\nSome notes.");
}

TEST(ReadFile, ArchiveEntryReasons) {
  struct Row {
    const char* path;
    std::string bytes;
    const char* reason;
  };
  const Row rows[] = {
      {"cover.png", "text",
       "Only Markdown, text, DOCX, and Ulysses text files are imported from ZIP."},
      {"a.pdf", "text", "PDF import is not supported yet."},
      {"a.docx", "words", "This file is not a ZIP archive."},
      {"README", std::string("\0\0", 2), "The file does not look like readable text."},
      {"README", "Plain words", nullptr},
      {"a.text", "Ulysses words", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    FileConversion c = convertArchiveEntry(row.path, row.bytes);
    if (row.reason == nullptr) {
      EXPECT_TRUE(std::holds_alternative<ImportedDocument>(c));
    } else {
      ASSERT_TRUE(std::holds_alternative<ImportSkip>(c));
      EXPECT_EQ(std::get<ImportSkip>(c).reason, row.reason);
    }
  }
}

} // namespace
} // namespace wrendle::manuscript
