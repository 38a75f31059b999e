#include "content/plain_text.hpp"

#include <unordered_set>

namespace wrendle::content {
namespace {

void appendInlineText(std::string& out, const Node& block) {
  for (const auto& n : block.content) {
    if (n.type == NodeType::Text) {
      out += n.text;
    } else if (n.type == NodeType::HardBreak) {
      out += '\n';
    }
  }
}

void appendBlocks(std::string& out, const Node& node, bool& first) {
  for (const auto& child : node.content) {
    if (isTextblock(child.type)) {
      if (!first) {
        out += "\n\n";
      }
      first = false;
      appendInlineText(out, child);
    } else if (!isLeaf(child.type)) {
      appendBlocks(out, child, first);
    }
  }
}

template <typename Fn> void forEachFootnoteReference(Node& node, Fn& fn) {
  for (auto& child : node.content) {
    if (child.type == NodeType::FootnoteReference) {
      fn(child);
    } else if (!child.content.empty()) {
      forEachFootnoteReference(child, fn);
    }
  }
}

template <typename Fn> void forEachFootnoteReference(const Node& node, Fn& fn) {
  for (const auto& child : node.content) {
    if (child.type == NodeType::FootnoteReference) {
      fn(child);
    } else if (!child.content.empty()) {
      forEachFootnoteReference(child, fn);
    }
  }
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The bodies listed in the footnote section of a stored plain text, in order.
std::vector<std::string> footnoteEntries(std::string_view text) {
  constexpr std::string_view kHeading = "Footnotes:";
  size_t at = text.find("\n\nFootnotes:");
  size_t start;
  if (at != std::string_view::npos) {
    start = at + 2 + kHeading.size();
  } else if (text.substr(0, kHeading.size()) == kHeading) {
    start = kHeading.size(); // a document whose only text is its footnotes
  } else {
    return {};
  }
  std::vector<std::string> entries;
  std::string_view rest = text.substr(start);
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.size() < 3 || line[0] != '[') {
      continue;
    }
    size_t i = 1;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      ++i;
    }
    if (i == 1 || i >= line.size() || line[i] != ']') {
      continue;
    }
    ++i;
    size_t bodyStart = i;
    while (i < line.size() && isSpace(line[i])) {
      ++i;
    }
    if (i == bodyStart) {
      continue;
    }
    std::string_view body = line.substr(i);
    while (!body.empty() && body.back() == '\r') {
      body.remove_suffix(1);
    }
    entries.emplace_back(body);
  }
  return entries;
}

} // namespace

std::string editorText(const Document& doc) {
  std::string out;
  bool first = true;
  appendBlocks(out, doc, first);
  return out;
}

std::vector<Footnote> collectFootnotes(const Document& doc) {
  std::vector<Footnote> notes;
  std::unordered_set<std::string> seen;
  auto collect = [&](const Node& ref) {
    if (!ref.id.empty() && !ref.body.empty() && seen.insert(ref.id).second) {
      notes.push_back({ref.id, ref.body});
    }
  };
  forEachFootnoteReference(doc, collect);
  return notes;
}

std::string contentText(const Document& doc) {
  std::string text = editorText(doc);
  auto notes = collectFootnotes(doc);
  if (notes.empty()) {
    return text;
  }
  while (!text.empty() && isSpace(text.back())) {
    text.pop_back();
  }
  if (!text.empty()) {
    text += "\n\n";
  }
  text += "Footnotes:\n\n";
  for (size_t i = 0; i < notes.size(); ++i) {
    if (i > 0) {
      text += "\n\n";
    }
    text += '[';
    text += std::to_string(i + 1);
    text += "] ";
    text += notes[i].body;
  }
  return text;
}

Document completeFootnotes(Document doc, std::string_view storedContentText) {
  std::vector<std::string> entries;
  bool parsed = false;
  size_t ordinal = 0;
  auto complete = [&](Node& ref) {
    ++ordinal;
    if (!ref.id.empty() && !ref.body.empty() && !ref.label.empty()) {
      return;
    }
    if (!parsed) {
      entries = footnoteEntries(storedContentText);
      parsed = true;
    }
    if (ref.id.empty()) {
      ref.id = "fallback-" + std::to_string(ordinal);
    }
    if (ref.body.empty() && ordinal <= entries.size()) {
      ref.body = entries[ordinal - 1];
    }
    if (ref.label.empty()) {
      ref.label = std::to_string(ordinal);
    }
  };
  forEachFootnoteReference(doc, complete);
  return doc;
}

} // namespace wrendle::content
