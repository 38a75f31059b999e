#include "manuscript/import/convert_text.hpp"

#include "base/text.hpp"
#include "content/markdown.hpp"
#include "content/plain_text.hpp"
#include "manuscript/import/import_paths.hpp"

namespace wrendle::manuscript {
namespace {

using content::Node;
using content::NodeType;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isSpaceChar(char c) {
  return isBlank(c) || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// After position i: one or more white-space characters, then a non-blank.
bool blanksThenText(std::string_view line, size_t i) {
  if (i >= line.size() || !isSpaceChar(line[i])) {
    return false;
  }
  while (i < line.size() && isSpaceChar(line[i])) {
    ++i;
  }
  return i < line.size();
}

bool markdownLine(std::string_view line) {
  size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') {
    ++hashes;
  }
  if (hashes >= 1 && hashes <= 6 && blanksThenText(line, hashes)) {
    return true;
  }
  size_t i = 0;
  while (i < 3 && i < line.size() && line[i] == ' ') {
    ++i;
  }
  if (i < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+') &&
      blanksThenText(line, i + 1)) {
    return true;
  }
  const size_t digits = i;
  while (i < line.size() && isDigit(line[i])) {
    ++i;
  }
  return i > digits && i < line.size() && line[i] == '.' && blanksThenText(line, i + 1);
}

// [text](target): a "[", one or more characters other than "]", "](", one or more other than
// ")", then ")".
bool hasLink(std::string_view text) {
  for (size_t open = text.find('['); open != std::string_view::npos;
       open = text.find('[', open + 1)) {
    const size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) {
      return false;
    }
    if (close == open + 1 || close + 1 >= text.size() || text[close + 1] != '(') {
      continue;
    }
    const size_t end = text.find(')', close + 2);
    if (end != std::string_view::npos && end > close + 2) {
      return true;
    }
  }
  return false;
}

// A run enclosed in two markers ("**x**" or "__x__"), its inside free of the marker character.
bool hasBoldRun(std::string_view text, char marker) {
  const char pair[] = {marker, marker, '\0'};
  for (size_t open = text.find(pair); open != std::string_view::npos;
       open = text.find(pair, open + 1)) {
    size_t i = open + 2;
    while (i < text.size() && text[i] != marker) {
      ++i;
    }
    if (i > open + 2 && i + 1 < text.size() && text[i + 1] == marker) {
      return true;
    }
  }
  return false;
}

std::string normaliseLineEnds(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<Node> plainParagraphs(std::string_view text) {
  std::vector<Node> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    // Line feeds inside the piece are white space to collapseWhitespace.
    std::string piece = collapseWhitespace(text.substr(start, end - start));
    if (!piece.empty()) {
      out.push_back(content::blockNode(NodeType::Paragraph, {content::textNode(std::move(piece))}));
    }
    if (end == text.size()) {
      break;
    }
    start = end + 2;
    while (start < text.size() && text[start] == '\n') {
      ++start;
    }
  }
  return out;
}

// The text of the first textblock below `node` (in document order) that has any, or empty.
std::string firstText(const Node& node, bool headingsOnly) {
  if (content::isTextblock(node.type)) {
    if (headingsOnly && node.type != NodeType::Heading) {
      return {};
    }
    return shortenTitle(nodeText(node));
  }
  for (const Node& child : node.content) {
    std::string title = firstText(child, headingsOnly);
    if (!title.empty()) {
      return title;
    }
  }
  return {};
}

std::string titleOf(const content::Document& doc, std::string_view hint) {
  std::string title = firstText(doc, true);
  if (title.empty()) {
    title = firstText(doc, false);
  }
  return title.empty() ? titleFromHint(hint, {".md", ".markdown", ".txt"}) : title;
}

} // namespace

bool looksLikeMarkdown(std::string_view path, std::string_view text) {
  const std::string ext = extensionOf(path);
  if (ext == ".md" || ext == ".markdown" || ext == ".mdown" || ext == ".mkdn") {
    return true;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    if (markdownLine(text.substr(start, end - start))) {
      return true;
    }
    start = end + 1;
  }
  return hasLink(text) || hasBoldRun(text, '*') || hasBoldRun(text, '_');
}

ImportedDocument convertText(std::string_view titleHint, std::string_view text, bool markdown) {
  const std::string normal = normaliseLineEnds(text);
  ImportedDocument out;
  if (markdown) {
    out.content = content::markdownToDocument(normal);
  } else {
    out.content = content::blockNode(NodeType::Doc, plainParagraphs(normal));
  }
  if (out.content.content.empty()) {
    out.content = content::emptyDocument();
  }
  out.title = titleOf(out.content, titleHint);
  out.contentText = content::contentText(out.content);
  return out;
}

} // namespace wrendle::manuscript
