#include "content/fixtures.hpp"
#include "content/html.hpp"
#include "content/tree_json.hpp"

#include <gtest/gtest.h>

namespace wrendle::content {
namespace {

TEST(Html, FixturesBothWays) {
  auto examples = testing::readExamples("html.txt");
  ASSERT_GE(examples.size(), 5u);
  for (const auto& ex : examples) {
    SCOPED_TRACE(ex.label);
    auto tree = documentFromJson(ex.input);
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(documentToJson(*tree), ex.input);
    EXPECT_EQ(documentToHtml(*tree), ex.expected);
    EXPECT_EQ(documentToJson(htmlToDocument(ex.expected)), ex.input);
  }
}

TEST(Html, ReadsPastedHtml) {
  const std::string p = R"({"type":"paragraph","attrs":{"textAlign":null})";
  struct Row {
    const char* html;
    std::string tree;
    const char* label;
  } rows[] = {
      {"", "[" + p + "}]", "empty is one empty paragraph"},
      {"  <p>  a \n  b  </p> \n <p>c</p>",
       "[" + p + R"(,"content":[{"type":"text","text":"a b"}]},)" + p +
           R"(,"content":[{"type":"text","text":"c"}]}])",
       "white space collapses and is trimmed at block edges"},
      {"loose <b>text</b><div>in a div</div>",
       "[" + p +
           R"(,"content":[{"type":"text","text":"loose "},{"type":"text","marks":[{"type":"bold"}],"text":"text"}]},)" +
           p + R"(,"content":[{"type":"text","text":"in a div"}]}])",
       "text outside blocks gets a paragraph; b is bold"},
      {R"(<div data-wrendle-page-break data-wrendle-break-kind="chapter">Page break</div>)",
       R"([{"type":"pageBreak","attrs":{"kind":"page"}}])", "other kinds read as page"},
      {R"(<sup data-wrendle-footnote="true" data-footnote-id="x">9</sup>)",
       "[" + p +
           R"(,"content":[{"type":"footnoteReference","attrs":{"id":"x","body":"","label":""}}]}])",
       "footnote attributes missing read as empty; its text is not content"},
      {"<script>alert(1)</script><style>p{}</style><!-- c --><p>x<i>y</p>z",
       "[" + p +
           R"(,"content":[{"type":"text","text":"x"},{"type":"text","marks":[{"type":"italic"}],"text":"y"}]},)" +
           p + R"(,"content":[{"type":"text","text":"z"}]}])",
       "scripts, styles and comments are skipped; an unclosed mark ends with its block"},
      {"<ul><li>a<ul><li>b</li></ul></li></ul>",
       R"([{"type":"bulletList","content":[{"type":"listItem","content":[)" + p +
           R"(,"content":[{"type":"text","text":"a"}]},{"type":"bulletList","content":[{"type":"listItem","content":[)" +
           p + R"(,"content":[{"type":"text","text":"b"}]}]}]}]}]}])",
       "nested lists, text directly in items"},
      {"<p>a\xE1</p>",
       "[" + p +
           R"(,"content":[{"type":"text","text":"a)"
           "\uFFFD"
           R"("}]}])",
       "invalid UTF-8 is replaced"},
      {"<pre>a &amp; b<br>c\n</pre>",
       R"([{"type":"codeBlock","attrs":{"language":null},"content":[{"type":"text","text":"a & b\nc"}]}])",
       "pre keeps white space"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(documentToJson(htmlToDocument(row.html)),
              R"({"type":"doc","content":)" + row.tree + "}");
  }
}

TEST(Html, EmptyFootnoteLabelShowsItsOrdinal) {
  Node fn = blockNode(NodeType::FootnoteReference);
  fn.id = "a";
  Document doc = blockNode(NodeType::Doc, {blockNode(NodeType::Paragraph, {fn, fn})});
  std::string html = documentToHtml(doc);
  EXPECT_NE(html.find(R"(title="Footnote">1</sup>)"), std::string::npos) << html;
  EXPECT_NE(html.find(R"(title="Footnote">2</sup>)"), std::string::npos) << html;
}

TEST(Html, DeepNestingIsFlattened) {
  std::string html;
  for (int i = 0; i < 5 * kMaxDepth; ++i) {
    html += "<blockquote><em>";
  }
  html += "deep";
  Document doc = htmlToDocument(html);
  EXPECT_TRUE(documentFromJson(documentToJson(doc)));
}

} // namespace
} // namespace wrendle::content
