#include "content/document.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace wrendle::content {
namespace {

constexpr std::array<const char*, 13> kNodeNames = {
    "doc",         "paragraph", "heading",          "blockquote",     "bulletList",
    "orderedList", "listItem",  "codeBlock",        "horizontalRule", "pageBreak",
    "text",        "hardBreak", "footnoteReference"};
constexpr std::array<const char*, kMarkTypeCount> kMarkNames = {
    "bold",      "italic",    "strike",      "code", "underline",
    "highlight", "subscript", "superscript", "link"};

} // namespace

const char* nodeTypeName(NodeType type) noexcept {
  return kNodeNames[static_cast<size_t>(type)];
}
const char* markTypeName(MarkType type) noexcept {
  return kMarkNames[static_cast<size_t>(type)];
}

std::optional<NodeType> nodeTypeFromName(std::string_view name) noexcept {
  for (size_t i = 0; i < kNodeNames.size(); ++i) {
    if (name == kNodeNames[i]) {
      return static_cast<NodeType>(i);
    }
  }
  return std::nullopt;
}

std::optional<MarkType> markTypeFromName(std::string_view name) noexcept {
  for (size_t i = 0; i < kMarkNames.size(); ++i) {
    if (name == kMarkNames[i]) {
      return static_cast<MarkType>(i);
    }
  }
  return std::nullopt;
}

const char* textAlignName(TextAlign align) noexcept {
  switch (align) {
  case TextAlign::Left:
    return "left";
  case TextAlign::Center:
    return "center";
  case TextAlign::Right:
    return "right";
  case TextAlign::Justify:
    return "justify";
  case TextAlign::None:
    break;
  }
  return nullptr;
}

std::optional<TextAlign> textAlignFromName(std::string_view name) noexcept {
  if (name == "left") {
    return TextAlign::Left;
  }
  if (name == "center") {
    return TextAlign::Center;
  }
  if (name == "right") {
    return TextAlign::Right;
  }
  if (name == "justify") {
    return TextAlign::Justify;
  }
  return std::nullopt;
}

bool isTextblock(NodeType type) noexcept {
  return type == NodeType::Paragraph || type == NodeType::Heading || type == NodeType::CodeBlock;
}

bool isInline(NodeType type) noexcept {
  return type == NodeType::Text || type == NodeType::HardBreak ||
         type == NodeType::FootnoteReference;
}

bool isLeaf(NodeType type) noexcept {
  return type == NodeType::HorizontalRule || type == NodeType::PageBreak || isInline(type);
}

Document emptyDocument() {
  return blockNode(NodeType::Doc, {blockNode(NodeType::Paragraph)});
}

Node textNode(std::string text, std::vector<Mark> marks) {
  Node n;
  n.type = NodeType::Text;
  n.text = std::move(text);
  n.marks = std::move(marks);
  normaliseMarks(n.marks);
  return n;
}

Node blockNode(NodeType type, std::vector<Node> content) {
  Node n;
  n.type = type;
  n.content = std::move(content);
  return n;
}

void normaliseMarks(std::vector<Mark>& marks) {
  if (marks.size() < 2) {
    return;
  }
  std::stable_sort(marks.begin(), marks.end(),
                   [](const Mark& a, const Mark& b) { return a.type < b.type; });
  // Keep the last mark of each type.
  std::vector<Mark> unique;
  unique.reserve(marks.size());
  for (auto& m : marks) {
    if (!unique.empty() && unique.back().type == m.type) {
      unique.back() = std::move(m);
    } else {
      unique.push_back(std::move(m));
    }
  }
  marks = std::move(unique);
}

void joinAdjacentText(std::vector<Node>& inlineContent) {
  std::vector<Node> out;
  out.reserve(inlineContent.size());
  for (auto& n : inlineContent) {
    if (n.type == NodeType::Text) {
      if (n.text.empty()) {
        continue;
      }
      if (!out.empty() && out.back().type == NodeType::Text && out.back().marks == n.marks) {
        out.back().text += n.text;
        continue;
      }
    }
    out.push_back(std::move(n));
  }
  inlineContent = std::move(out);
}

} // namespace wrendle::content
