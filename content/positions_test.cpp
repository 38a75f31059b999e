#include "content/positions.hpp"

#include <gtest/gtest.h>

namespace wrendle::content {
namespace {

using Range = std::pair<size_t, size_t>;

Node para(std::vector<Node> content) {
  return blockNode(NodeType::Paragraph, std::move(content));
}

// Positions: <p> 0, its text 1..6, <blockquote> 7, <p> 8, x 9, <br> 10, y 11, <fn> 12, z 13,
// end of text 14, </blockquote> 16, <hr> 16..17, empty <p> 17 with content at 18, size 19.
Document sample() {
  Node fn = blockNode(NodeType::FootnoteReference);
  fn.id = "f";
  fn.body = "b";
  return blockNode(NodeType::Doc, {para({textNode("a\U0001F600e\u0301")}),
                                   blockNode(NodeType::Blockquote,
                                             {para({textNode("x"), blockNode(NodeType::HardBreak),
                                                    textNode("y"), fn, textNode("z")})}),
                                   blockNode(NodeType::HorizontalRule), para({})});
}

TEST(Positions, OffsetsAndPositionsBothWays) {
  PositionMap map(sample());
  EXPECT_EQ(map.text(), std::string("a\U0001F600e\u0301") + "\n\nx\nyz\n\n");
  EXPECT_EQ(map.docSize(), 19u);
  struct Row {
    size_t offset, position;
    const char* label;
  } rows[] = {
      {0, 1, "start of the first block"},
      {1, 2, "after a"},
      {3, 4, "after the emoji: two code units"},
      {5, 6, "after the combining mark"},
      {7, 9, "start of the quoted paragraph"},
      {8, 10, "after x"},
      {9, 11, "after the hard break"},
      {10, 13, "after y: past the footnote, where z starts"},
      {11, 14, "end of the quoted paragraph"},
      {13, 18, "the empty paragraph"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(map.positionAt(row.offset), row.position);
  }
  EXPECT_EQ(map.positionAt(6), 6u) << "separator maps to the end of the block before";
  EXPECT_FALSE(map.positionAt(14));

  struct Back {
    size_t position, offset;
    const char* label;
  } back[] = {
      {0, 0, "before the first block"}, {4, 3, "after the emoji"},
      {7, 5, "after the first block"},  {12, 10, "before the footnote"},
      {13, 10, "after the footnote"},   {17, 11, "after the rule"},
      {19, 13, "end of the document"},
  };
  for (const auto& row : back) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(map.offsetAt(row.position), row.offset);
  }
  EXPECT_FALSE(map.offsetAt(20));
}

TEST(Positions, FindsOccurrencesInsideSingleBlocks) {
  Document doc = blockNode(
      NodeType::Doc, {para({textNode("the cat, \U0001F600 the cat")}), para({textNode("cat")})});
  PositionMap map(doc);
  EXPECT_EQ(map.findInBlocks("cat", 1), std::optional<Range>(Range(5, 8)));
  EXPECT_EQ(map.findInBlocks("cat", 2), std::optional<Range>(Range(17, 20)))
      << "the emoji counts two positions";
  EXPECT_EQ(map.findInBlocks("cat", 3), std::optional<Range>(Range(22, 25)));
  EXPECT_FALSE(map.findInBlocks("cat", 4));
  EXPECT_FALSE(map.findInBlocks("cat\n\ncat", 1)) << "a match never spans two blocks";
  EXPECT_FALSE(map.findInBlocks("", 1));
}

} // namespace
} // namespace wrendle::content
