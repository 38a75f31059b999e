#include "content/fixtures.hpp"
#include "content/hidden_notes.hpp"
#include "content/markdown.hpp"
#include "content/tree_json.hpp"

#include <gtest/gtest.h>

namespace wrendle::content {
namespace {

using testing::readExamples;

TEST(MarkdownFixtures, WriterMatchesAndReaderGivesTheTreeBack) {
  auto examples = readExamples("markdown_roundtrip.txt");
  ASSERT_GT(examples.size(), 20u);
  for (const auto& ex : examples) {
    SCOPED_TRACE(ex.label);
    auto tree = documentFromJson(ex.input);
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(documentToJson(*tree), ex.input) << "fixture tree is not in the editor's form";
    EXPECT_EQ(documentToMarkdown(*tree), ex.expected);
    EXPECT_EQ(documentToJson(markdownToDocument(ex.expected)), ex.input);
  }
}

TEST(MarkdownFixtures, ReaderSteps) {
  auto examples = readExamples("markdown_read.txt");
  ASSERT_GT(examples.size(), 10u);
  for (const auto& ex : examples) {
    SCOPED_TRACE(ex.label);
    EXPECT_EQ(documentToJson(markdownToDocument(ex.input)), ex.expected);
  }
}

TEST(MarkdownFixtures, TreeToMarkdownToTreeIsTheIdentity) {
  for (const char* file : {"markdown_roundtrip.txt", "markdown_read.txt"}) {
    for (const auto& ex : readExamples(file)) {
      SCOPED_TRACE(ex.label);
      auto tree = documentFromJson(ex.input.front() == '{' ? ex.input : ex.expected);
      ASSERT_TRUE(tree);
      EXPECT_EQ(documentToJson(markdownToDocument(documentToMarkdown(*tree))),
                documentToJson(*tree))
          << documentToMarkdown(*tree);
    }
  }
}

Node para(std::vector<Node> content) {
  return blockNode(NodeType::Paragraph, std::move(content));
}

Node footnote(std::string id, std::string body, std::string label = "") {
  Node n = blockNode(NodeType::FootnoteReference);
  n.id = std::move(id);
  n.body = std::move(body);
  n.label = std::move(label);
  return n;
}

TEST(MarkdownWriter, FootnoteLabels) {
  struct Row {
    std::vector<Node> inline_;
    std::string expected;
    const char* label;
  } rows[] = {
      {{textNode("a"), footnote("x", "X"), textNode("b"), footnote("y", "Y"), textNode("c"),
        footnote("x", "X")},
       "a[^1]b[^2]c[^1]\n\n[^1]: X\n[^2]: Y",
       "empty labels count up; same id same label"},
      {{textNode("a"), footnote("x", "X", "7"), footnote("y", "Y")},
       "a[^7][^2]\n\n[^7]: X\n[^2]: Y",
       "stored labels are used"},
      {{textNode("a"), footnote("", "no id"), footnote("z", "")},
       "a",
       "references without id or body are dropped"},
      {{footnote("x", "1. item\nnext line * _")},
       "[^1]\n\n[^1]: 1\\. item next line \\* \\_",
       "body escaped as text and as a paragraph line, on one line"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(documentToMarkdown(blockNode(NodeType::Doc, {para(row.inline_)})), row.expected);
  }
}

TEST(MarkdownWriter, FormsThatDoNotComeBackUnchanged) {
  Node left = para({textNode("x")});
  left.textAlign = TextAlign::Left;
  Node heading = blockNode(NodeType::Heading, {textNode("H")});
  heading.level = 3;
  struct Row {
    std::vector<Node> blocks;
    std::string expected;
    const char* label;
  } rows[] = {
      {{left}, "x", "left alignment needs no wrapper"},
      {{para({textNode("a")}), para({}), para({textNode("b")})},
       "a\n\n\n\nb",
       "an empty paragraph is an empty line"},
      {{para({textNode("a"), textNode(" b ", {Mark{MarkType::Bold, ""}}), textNode("c")})},
       "a **b** c",
       "blank edges move outside the delimiters"},
      {{para({textNode("x", {Mark{MarkType::Link, "a b"}, Mark{MarkType::Italic, ""}})})},
       "*[x](<a b>)*",
       "link address with a blank"},
      {{blockNode(NodeType::Blockquote,
                  {blockNode(NodeType::CodeBlock, {textNode("one\n\ntwo")})})},
       "> ```\n> one\n> \n> two\n> ```",
       "code inside a quote keeps its blank line"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(documentToMarkdown(blockNode(NodeType::Doc, row.blocks)), row.expected);
  }
}

// Found by the fuzzer: invalid UTF-8 reached the tree, whose JSON form then failed to read back.
TEST(MarkdownReader, InvalidUtf8BecomesReplacementCharacters) {
  struct Row {
    std::string in, text;
    const char* label;
  } rows[] = {
      {"First p\xE1ragraph.", "First p\uFFFDragraph.", "truncated sequence"},
      {"a\xFF\xC0\x80"
       "b",
       "a\uFFFD\uFFFD\uFFFD"
       "b",
       "bytes that never start a sequence"},
      {"\xED\xA0\x80 surrogate", "\uFFFD\uFFFD\uFFFD surrogate", "encoded surrogate"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Document doc = markdownToDocument(row.in);
    ASSERT_EQ(doc.content.size(), 1u);
    EXPECT_EQ(doc.content[0].content.at(0).text, row.text);
    EXPECT_TRUE(documentFromJson(documentToJson(doc)));
  }
}

TEST(MarkdownReader, DeepNestingIsFlattened) {
  std::string md;
  for (int i = 0; i < 3 * kMaxDepth; ++i) {
    md += "> ";
  }
  md += "deep *text*";
  Document doc = markdownToDocument(md);
  int depth = 1;
  const Node* n = &doc;
  while (!n->content.empty() && n->type != NodeType::Paragraph) {
    n = &n->content.front();
    ++depth;
  }
  EXPECT_LT(depth, kMaxDepth);
  ASSERT_EQ(n->type, NodeType::Paragraph);
  EXPECT_EQ(n->content.back().text, "text");
  // The tree still has a valid JSON form.
  EXPECT_TRUE(documentFromJson(documentToJson(doc)));
}

TEST(HiddenNotes, CommentsArePlacedAfterTheFirstOccurrence) {
  const std::string md = "The cat sat.\n\nThe cat ran.";
  struct Row {
    std::vector<HiddenNote> notes;
    std::string expected;
    const char* label;
  } rows[] = {
      {{{"n1", "cat ran", "Why  run?\n", false}},
       "The cat sat.\n\nThe cat ran <!-- wrendle-note:n1 Why run? -->.",
       "after the quote"},
      {{{"n1", " The cat ", "twice", false}},
       "The cat <!-- wrendle-note:n1 twice --> sat.\n\nThe cat ran.",
       "first occurrence, quote trimmed"},
      {{{"n1", "dog", "a --> b", false}, {"n2", "  ", "empty quote", false}},
       "The cat sat.\n\nThe cat ran.\n\n<!-- wrendle-note:n1 a --&gt; b -->\n\n<!-- "
       "wrendle-note:n2 empty quote -->",
       "appended when missing; --> escaped"},
      {{{"n1", "cat", "hidden", true}}, md, "ignored notes are not written"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string placed = placeHiddenNotes(md, row.notes);
    EXPECT_EQ(placed, row.expected);
    EXPECT_EQ(documentToJson(markdownToDocument(placed)), documentToJson(markdownToDocument(md)))
        << "reading removes the notes again";
  }
}

TEST(HiddenNotes, RemovalKeepsTheRest) {
  struct Row {
    const char* in;
    const char* out;
    const char* label;
  } rows[] = {
      {"a <!-- wrendle-note:x n --> b", "a b", "blank before goes"},
      {"a <!-- wrendle-note:x n -->\nb", "a\nb", "line feed after a passage stays"},
      {"a\n<!--wrendle-note:x n -->\nb", "a\nb", "own line goes with its line feed"},
      {"a <!-- other --> b", "a <!-- other --> b", "other comments stay"},
      {"a <!-- wrendle-note:x unterminated", "a <!-- wrendle-note:x unterminated",
       "unterminated comment stays"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(removeHiddenNotes(row.in), row.out);
  }
}

} // namespace
} // namespace wrendle::content
