// The document tree: typed blocks, inline nodes and marks, the stored form of a document's
// content. Every converter in this folder reads or writes this one value type.
//
// Node types and their attributes (JSON names; defaults in brackets):
//
//   doc                blocks
//   paragraph          textAlign ["left"|"center"|"right"|"justify"|null, null]     inline
//   heading            level [1..6, 1; any other value reads as 3], textAlign        inline
//   blockquote         -                                                            blocks
//   bulletList         -                                                            listItem+
//   orderedList        start [integer, 1]                                           listItem+
//   listItem           -                                                            blocks
//   codeBlock          language [text or null, null]                                plain text
//   horizontalRule     -                                                            -
//   pageBreak          kind ["page"|"section", "page"]                              -
//   text               text, marks
//   hardBreak          -
//   footnoteReference  id [""], body [""], label [""]
//
// Marks, in the order they sit on a text: bold, italic, strike, code, underline, highlight,
// subscript, superscript, link (href [""]).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::content {

// Deepest nesting of nodes a tree may have (the doc is depth 1). Readers reject or flatten
// anything deeper, so every recursive walk over a tree stays within this bound.
inline constexpr int kMaxDepth = 128;

enum class NodeType : std::uint8_t {
  Doc,
  Paragraph,
  Heading,
  Blockquote,
  BulletList,
  OrderedList,
  ListItem,
  CodeBlock,
  HorizontalRule,
  PageBreak,
  Text,
  HardBreak,
  FootnoteReference,
};

enum class MarkType : std::uint8_t {
  Bold,
  Italic,
  Strike,
  Code,
  Underline,
  Highlight,
  Subscript,
  Superscript,
  Link,
};
inline constexpr int kMarkTypeCount = 9;

enum class TextAlign : std::uint8_t { None, Left, Center, Right, Justify };
enum class BreakKind : std::uint8_t { Page, Section };

struct Mark {
  MarkType type = MarkType::Bold;
  std::string href; // link only

  bool operator==(const Mark&) const = default;
};

struct Node {
  NodeType type = NodeType::Paragraph;

  // Attributes; each is meaningful only for the node types named beside it.
  TextAlign textAlign = TextAlign::None; // paragraph, heading
  int level = 1;                         // heading
  long long start = 1;                   // orderedList
  std::optional<std::string> language;   // codeBlock
  BreakKind kind = BreakKind::Page;      // pageBreak
  std::string id, body, label;           // footnoteReference

  std::string text;        // text (UTF-8, never empty)
  std::vector<Mark> marks; // text, sorted in mark order, one of each type
  std::vector<Node> content;

  bool operator==(const Node&) const = default;
};

using Document = Node; // a Node of type Doc

// Name of a node or mark type as it appears in JSON ("bulletList", "superscript").
const char* nodeTypeName(NodeType type) noexcept;
const char* markTypeName(MarkType type) noexcept;
std::optional<NodeType> nodeTypeFromName(std::string_view name) noexcept;
std::optional<MarkType> markTypeFromName(std::string_view name) noexcept;
const char* textAlignName(TextAlign align) noexcept; // nullptr for None
std::optional<TextAlign> textAlignFromName(std::string_view name) noexcept;

// Kinds of node, as the schema groups them.
bool isTextblock(NodeType type) noexcept; // paragraph, heading, codeBlock
bool isInline(NodeType type) noexcept;    // text, hardBreak, footnoteReference
bool isLeaf(NodeType type) noexcept;      // no content: rules, breaks, inline nodes

// The empty document: one empty paragraph.
Document emptyDocument();

// Node builders for code and tests.
Node textNode(std::string text, std::vector<Mark> marks = {});
Node blockNode(NodeType type, std::vector<Node> content = {});

// Sorts marks into mark order and keeps one mark per type (the last given wins), as the editor
// does when it builds a text node.
void normaliseMarks(std::vector<Mark>& marks);

// Joins adjacent text nodes with equal marks and drops empty ones, in one inline content list.
void joinAdjacentText(std::vector<Node>& inlineContent);

} // namespace wrendle::content
