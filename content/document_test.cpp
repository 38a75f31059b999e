#include "content/plain_text.hpp"
#include "content/tree_json.hpp"

#include <gtest/gtest.h>

namespace wrendle::content {
namespace {

TEST(TreeJson, UnreadableContentOpensAsOneEmptyParagraph) {
  const std::string empty =
      R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null}}]})";
  struct Row {
    std::optional<std::string_view> json;
    const char* label;
  } rows[] = {
      {std::nullopt, "missing"},
      {"", "empty text"},
      {"{", "truncated"},
      {"[]", "not an object"},
      {R"({"type":"paragraph"})", "root is not a doc"},
      {R"({"type":"doc","content":[{"type":"table"}]})", "unknown node"},
      {R"({"type":"doc","content":[{"type":"text","text":"x"}]})", "text among blocks"},
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"paragraph"}]}]})",
       "block inside a paragraph"},
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":""}]}]})",
       "empty text node"},
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[{"type":"blink"}]}]}]})",
       "unknown mark"},
      {R"({"type":"doc","content":[]})", "doc without blocks"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(documentToJson(readContentJson(row.json)), empty);
  }
}

TEST(TreeJson, AttributeValuesOutOfRangeReadAsDefaults) {
  struct Row {
    const char* in;
    const char* out;
    const char* label;
  } rows[] = {
      {R"({"type":"heading","attrs":{"level":9}})",
       R"({"type":"heading","attrs":{"level":3,"textAlign":null}})", "level 9 reads as 3"},
      {R"({"type":"heading","attrs":{"level":0}})",
       R"({"type":"heading","attrs":{"level":3,"textAlign":null}})", "level 0 reads as 3"},
      {R"({"type":"heading","attrs":{"level":"2"}})",
       R"({"type":"heading","attrs":{"level":3,"textAlign":null}})", "level as text reads as 3"},
      {R"({"type":"heading","attrs":{"level":6.0,"textAlign":"right"}})",
       R"({"type":"heading","attrs":{"level":6,"textAlign":"right"}})", "integral double"},
      {R"({"type":"heading"})", R"({"type":"heading","attrs":{"level":1,"textAlign":null}})",
       "missing level is the default"},
      {R"({"type":"paragraph","attrs":{"textAlign":"middle","extra":1}})",
       R"({"type":"paragraph","attrs":{"textAlign":null}})", "unknown alignment and attribute"},
      {R"({"type":"orderedList","attrs":{"start":"x"},"content":[{"type":"listItem"}]})",
       R"({"type":"orderedList","attrs":{"start":1},"content":[{"type":"listItem","content":[{"type":"paragraph","attrs":{"textAlign":null}}]}]})",
       "bad start, empty item filled"},
      {R"({"type":"pageBreak","attrs":{"kind":"chapter"}})",
       R"({"type":"pageBreak","attrs":{"kind":"page"}})", "unknown break kind"},
      {R"({"type":"codeBlock","attrs":{"language":5},"content":[{"type":"text","text":"x","marks":[{"type":"bold"}]}]})",
       R"({"type":"codeBlock","attrs":{"language":null},"content":[{"type":"text","text":"x"}]})",
       "no marks in code"},
      {R"({"type":"paragraph","content":[{"type":"text","text":"a","marks":[{"type":"link","attrs":{"href":"u"}},{"type":"bold"},{"type":"code"}]}]})",
       R"({"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","marks":[{"type":"bold"},{"type":"code"},{"type":"link","attrs":{"href":"u"}}],"text":"a"}]})",
       "marks sorted into schema order"},
      {R"({"type":"paragraph","content":[{"type":"footnoteReference","attrs":{"id":"f","body":null}}]})",
       R"({"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"footnoteReference","attrs":{"id":"f","body":"","label":""}}]})",
       "footnote defaults"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string in = std::string(R"({"type":"doc","content":[)") + row.in + "]}";
    std::string out = std::string(R"({"type":"doc","content":[)") + row.out + "]}";
    auto doc = documentFromJson(in);
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(documentToJson(*doc), out);
  }
}

TEST(TreeJson, StringsAreEscapedAsJavaScriptDoes) {
  Document doc = emptyDocument();
  doc.content[0].content.push_back(textNode("q\"b\\n\n\t\x01\x1f/\xE2\x80\xA8\xF0\x9F\x98\x80"));
  std::string json = documentToJson(doc);
  EXPECT_NE(json.find(R"("text":"q\"b\\n\n\t\u0001\u001f/)"
                      "\xE2\x80\xA8\xF0\x9F\x98\x80\""),
            std::string::npos)
      << json;
  auto back = documentFromJson(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, doc);
}

TEST(TreeJson, NestingIsBounded) {
  std::string deep;
  for (int i = 0; i < kMaxDepth + 5; ++i) {
    deep += R"({"type":"blockquote","content":[)";
  }
  deep += R"({"type":"paragraph"})";
  for (int i = 0; i < kMaxDepth + 5; ++i) {
    deep += "]}";
  }
  auto doc = documentFromJson(R"({"type":"doc","content":[)" + deep + "]}");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().kind, ErrorKind::Invalid);
}

Node footnote(std::string id, std::string body, std::string label = "") {
  Node n = blockNode(NodeType::FootnoteReference);
  n.id = std::move(id);
  n.body = std::move(body);
  n.label = std::move(label);
  return n;
}

Node para(std::vector<Node> content) {
  return blockNode(NodeType::Paragraph, std::move(content));
}

TEST(PlainText, BlocksAndFootnoteSection) {
  Node br = blockNode(NodeType::HardBreak);
  Node quote = blockNode(NodeType::Blockquote, {para({textNode("quoted")})});
  Node list =
      blockNode(NodeType::BulletList, {blockNode(NodeType::ListItem, {para({textNode("item")})})});
  Node code = blockNode(NodeType::CodeBlock, {textNode("x = 1\ny")});
  struct Row {
    std::vector<Node> blocks;
    std::string expected;
    const char* label;
  } rows[] = {
      {{para({textNode("One")}), para({textNode("a"), br, textNode("b")})},
       "One\n\na\nb",
       "blocks by blank lines, hard break as a line feed"},
      {{para({}), blockNode(NodeType::HorizontalRule), para({textNode("x")})},
       "\n\nx",
       "empty paragraph counts, rule adds nothing"},
      {{quote, list, code}, "quoted\n\nitem\n\nx = 1\ny", "nested blocks"},
      {{para({textNode("Text "), footnote("a", "First"), textNode(" more "),
              footnote("b", "Second"), footnote("a", "First")}),
        para({textNode("end  ")})},
       "Text  more \n\nend\n\nFootnotes:\n\n[1] First\n\n[2] Second",
       "footnotes once per id, trailing white space trimmed"},
      {{para({footnote("a", "Only")})}, "Footnotes:\n\n[1] Only", "footnote section alone"},
      {{para({textNode("x"), footnote("", "no id"), footnote("c", "")})},
       "x",
       "references without id or body are not listed"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(contentText(blockNode(NodeType::Doc, row.blocks)), row.expected);
  }
}

TEST(PlainText, CompletesFootnotesFromStoredText) {
  Document doc = blockNode(NodeType::Doc, {para({textNode("a"), footnote("", ""), textNode("b"),
                                                 footnote("keep", "Kept", "7"),
                                                 footnote("x", "", ""), footnote("", "", "")})});
  std::string stored =
      "a b\n\nFootnotes:\n\n[1] First note\n\n[2] Kept\n\n[3]  Third\nnot an entry";
  Document done = completeFootnotes(doc, stored);
  const auto& c = done.content[0].content;
  EXPECT_EQ(c[1], footnote("fallback-1", "First note", "1"));
  EXPECT_EQ(c[3], footnote("keep", "Kept", "7"));
  EXPECT_EQ(c[4], footnote("x", "Third", "3"));
  EXPECT_EQ(c[5], footnote("fallback-4", "", "4")) << "no fourth entry";

  Document alone = completeFootnotes(blockNode(NodeType::Doc, {para({footnote("", "")})}),
                                     "Footnotes:\n\n[1] Body");
  EXPECT_EQ(alone.content[0].content[0], footnote("fallback-1", "Body", "1"));

  Document stray = completeFootnotes(blockNode(NodeType::Doc, {para({footnote("i", "")})}),
                                     "Text mentions Footnotes: but has no section");
  EXPECT_EQ(stray.content[0].content[0], footnote("i", "", "1"));
}

} // namespace
} // namespace wrendle::content
