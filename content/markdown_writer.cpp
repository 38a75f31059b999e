// Tree → Markdown.
//
// Blocks are written straight into one output buffer. Containers (quotes, list items) do not
// copy their children's text: they push a line prefix ("> ", or the item marker's width in
// blanks) that every line feed written inside them repeats, so the work stays linear in the
// size of the output whatever the nesting.
#include "content/markdown.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace wrendle::content {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlnum(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Order in which marks that start on the same text open, outermost first. Marks already open
// stay open around the following texts that carry them too. A code span cannot hold any other
// markup, so code always sits innermost.
int nestingRank(MarkType t) {
  return t == MarkType::Code ? kMarkTypeCount : static_cast<int>(t);
}

const char* openDelimiter(MarkType t) {
  switch (t) {
  case MarkType::Bold:
    return "**";
  case MarkType::Italic:
    return "*";
  case MarkType::Strike:
    return "~~";
  case MarkType::Underline:
    return "<u>";
  case MarkType::Highlight:
    return "==";
  case MarkType::Subscript:
    return "<sub>";
  case MarkType::Superscript:
    return "<sup>";
  case MarkType::Link:
    return "[";
  case MarkType::Code:
    break;
  }
  return "";
}

const char* closeDelimiter(MarkType t) {
  switch (t) {
  case MarkType::Bold:
    return "**";
  case MarkType::Italic:
    return "*";
  case MarkType::Strike:
    return "~~";
  case MarkType::Underline:
    return "</u>";
  case MarkType::Highlight:
    return "==";
  case MarkType::Subscript:
    return "</sub>";
  case MarkType::Superscript:
    return "</sup>";
  default:
    break;
  }
  return "";
}

// Escapes characters that Markdown or our extensions would read as markup. Runs of plain
// characters are copied at once.
void escapeText(std::string& out, std::string_view text) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\\`*_[]~=<&")) {
      table[c] = true;
    }
    return table;
  }();
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!kSpecial[static_cast<unsigned char>(c)]) {
      continue;
    }
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    char prev = i > 0 ? text[i - 1] : '\0';
    bool escape = true;
    if (c == '=') { // "==" opens a highlight
      escape = next == '=' || prev == '=';
    } else if (c == '<') { // raw HTML, autolinks and our own tags
      escape = isAlnum(next) || next == '/' || next == '!' || next == '?';
    } else if (c == '&') { // entity references
      escape = isAlnum(next) || next == '#';
    }
    if (escape) {
      out.append(text.data() + copied, i - copied);
      out += '\\';
      copied = i;
    }
  }
  out.append(text.data() + copied, text.size() - copied);
}

// Inserts a backslash where a line of paragraph text would otherwise start a block construct.
void protectLineStarts(std::string& out, size_t from) {
  std::string fixed;
  size_t copied = from;
  size_t lineStart = from;
  while (lineStart <= out.size()) {
    size_t lineEnd = out.find('\n', lineStart);
    if (lineEnd == std::string::npos) {
      lineEnd = out.size();
    }
    std::string_view line(out.data() + lineStart, lineEnd - lineStart);
    size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') {
      ++i;
    }
    size_t insertAt = std::string::npos;
    auto endsOrBlank = [&](size_t k) { return k >= line.size() || isBlank(line[k]); };
    if (i < line.size()) {
      char c = line[i];
      if (c == '#' || c == '>') {
        insertAt = i;
      } else if ((c == '-' || c == '+') && endsOrBlank(i + 1)) {
        insertAt = i;
      } else if (c == '-' && line.find_first_not_of("- \t", i) == std::string_view::npos &&
                 std::count(line.begin(), line.end(), '-') >= 3) {
        insertAt = i; // a thematic rule or a setext underline
      } else if (c == '=' && line.find_first_not_of("= \t", i) == std::string_view::npos) {
        insertAt = i; // a setext underline
      } else if (isDigit(c)) {
        size_t k = i;
        while (k < line.size() && isDigit(line[k])) {
          ++k;
        }
        if (k - i <= 9 && k < line.size() && (line[k] == '.' || line[k] == ')') &&
            endsOrBlank(k + 1)) {
          insertAt = k;
        }
      }
    }
    if (insertAt != std::string::npos) {
      fixed.append(out, copied, lineStart + insertAt - copied);
      fixed += '\\';
      copied = lineStart + insertAt;
    }
    lineStart = lineEnd + 1;
  }
  if (copied != from) {
    fixed.append(out, copied, std::string::npos);
    out.resize(from);
    out += fixed;
  }
}

// A code span whose fence is longer than any backtick run inside it.
void writeCodeSpan(std::string& out, std::string_view text) {
  size_t run = 0;
  std::vector<bool> used(4, false);
  for (char c : text) {
    if (c == '`') {
      ++run;
    } else if (run) {
      if (run >= used.size()) {
        used.resize(run + 1, false);
      }
      used[run] = true;
      run = 0;
    }
  }
  if (run) {
    if (run >= used.size()) {
      used.resize(run + 1, false);
    }
    used[run] = true;
  }
  size_t fence = 1;
  while (fence < used.size() && used[fence]) {
    ++fence;
  }
  bool allSpaces = text.find_first_not_of(' ') == std::string_view::npos;
  bool pad = !text.empty() && (text.front() == '`' || text.back() == '`' ||
                               (!allSpaces && text.front() == ' ' && text.back() == ' '));
  out.append(fence, '`');
  if (pad) {
    out += ' ';
  }
  out += text;
  if (pad) {
    out += ' ';
  }
  out.append(fence, '`');
}

void writeHref(std::string& out, std::string_view href) {
  bool angle = href.empty() || href.find_first_of(" \t\n") != std::string_view::npos;
  out += angle ? "](<" : "](";
  for (char c : href) {
    if (c == '\\' || c == '(' || c == ')' || c == '<' || c == '>') {
      out += '\\';
    }
    out += c == '\n' ? ' ' : c;
  }
  out += angle ? ">)" : ")";
}

class Writer {
public:
  std::string out;

  void writeDocument(const Document& doc) {
    writeBlocks(doc.content);
    if (!footnotes_.empty()) {
      if (!out.empty()) {
        out += "\n\n";
      }
      for (size_t i = 0; i < footnotes_.size(); ++i) {
        if (i > 0) {
          out += '\n';
        }
        out += "[^";
        out += footnotes_[i].first;
        out += "]: ";
        size_t start = out.size();
        std::string body = footnotes_[i].second;
        std::replace(body.begin(), body.end(), '\n', ' ');
        escapeText(out, body);
        protectLineStarts(out, start);
      }
    }
  }

private:
  std::string prefix_; // written after every line feed inside the current container
  std::unordered_map<std::string, std::string> labels_;        // footnote id → label
  std::vector<std::pair<std::string, std::string>> footnotes_; // label, body

  void newline() {
    out += '\n';
    out += prefix_;
  }

  // Appends text that may hold line feeds, repeating the container prefix after each.
  void appendLines(std::string_view text) {
    if (prefix_.empty()) {
      out += text;
      return;
    }
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
      out.append(text.substr(start, nl - start));
      newline();
    }
    out.append(text.substr(start));
  }

  void writeBlocks(const std::vector<Node>& blocks) {
    bool first = true;
    for (const auto& b : blocks) {
      if (!first) {
        newline();
        newline();
      }
      first = false;
      writeBlock(b);
    }
  }

  void writeAligned(const Node& block) {
    const char* align = textAlignName(block.textAlign);
    bool wrap = align && block.textAlign != TextAlign::Left;
    if (wrap) {
      out += "<div style=\"text-align: ";
      out += align;
      out += "\">";
      newline();
    }
    if (block.type == NodeType::Heading) {
      out.append(static_cast<size_t>(std::clamp(block.level, 1, 6)), '#');
      out += ' ';
      writeInline(block.content, true);
    } else {
      writeInline(block.content, false);
    }
    if (wrap) {
      newline();
      out += "</div>";
    }
  }

  void writeBlock(const Node& block) {
    switch (block.type) {
    case NodeType::Paragraph:
    case NodeType::Heading:
      writeAligned(block);
      break;
    case NodeType::Blockquote: {
      out += "> ";
      std::string saved = prefix_;
      prefix_ += "> ";
      writeBlocks(block.content);
      prefix_ = std::move(saved);
      break;
    }
    case NodeType::BulletList:
    case NodeType::OrderedList: {
      long long number = block.start;
      bool first = true;
      for (const auto& item : block.content) {
        if (!first) {
          newline();
        }
        first = false;
        std::string marker =
            block.type == NodeType::BulletList ? "- " : std::to_string(number++) + ". ";
        out += marker;
        std::string saved = prefix_;
        prefix_.append(marker.size(), ' ');
        writeBlocks(item.content);
        prefix_ = std::move(saved);
      }
      break;
    }
    case NodeType::CodeBlock:
      writeCodeBlock(block);
      break;
    case NodeType::HorizontalRule:
      out += "---";
      break;
    case NodeType::PageBreak:
      out += block.kind == BreakKind::Section ? "<!-- wrendle-section-break -->"
                                              : "<!-- wrendle-page-break -->";
      break;
    default:
      break;
    }
  }

  void writeCodeBlock(const Node& block) {
    std::string text;
    for (const auto& t : block.content) {
      text += t.text;
    }
    // The fence is longer than any backtick run inside, so no line of the code can close it.
    size_t longest = 0, run = 0;
    for (char c : text) {
      run = c == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    std::string fence(std::max<size_t>(3, longest + 1), '`');
    out += fence;
    if (block.language) {
      for (char c : *block.language) {
        out += c == '\n' || c == '`' ? ' ' : c;
      }
    }
    newline();
    appendLines(text);
    newline();
    out += fence;
  }

  std::string footnoteLabel(const Node& ref) {
    auto it = labels_.find(ref.id);
    if (it != labels_.end()) {
      return it->second;
    }
    std::string label = ref.label.empty() ? std::to_string(footnotes_.size() + 1) : ref.label;
    labels_.emplace(ref.id, label);
    footnotes_.emplace_back(label, ref.body);
    return label;
  }

  void writeInline(const std::vector<Node>& content, bool heading) {
    std::string line; // inline Markdown of the block, before line prefixes
    std::vector<Mark> active;

    auto sorted = [](std::vector<Mark> marks) {
      std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
        return nestingRank(a.type) < nestingRank(b.type);
      });
      return marks;
    };
    auto closeTo = [&](size_t keep) {
      while (active.size() > keep) {
        const Mark& m = active.back();
        if (m.type == MarkType::Link) {
          writeHref(line, m.href);
        } else {
          line += closeDelimiter(m.type);
        }
        active.pop_back();
      }
    };
    // How many of the open marks, outermost first, go on around a text with these marks.
    auto commonPrefix = [&](const std::vector<Mark>& marks) {
      size_t k = 0;
      while (k < active.size() && std::find(marks.begin(), marks.end(), active[k]) != marks.end()) {
        ++k;
      }
      return k;
    };

    for (size_t i = 0; i < content.size(); ++i) {
      const Node& n = content[i];
      std::vector<Mark> marks = n.type == NodeType::Text ? sorted(n.marks) : std::vector<Mark>{};
      bool code = !marks.empty() && marks.back().type == MarkType::Code;
      if (code) {
        marks.pop_back();
      }
      std::string_view text = n.text;
      std::string_view lead, trail;
      if (n.type == NodeType::Text && !code) {
        size_t a = 0;
        while (a < text.size() && isBlank(text[a])) {
          ++a;
        }
        size_t b = text.size();
        while (b > a && isBlank(text[b - 1])) {
          --b;
        }
        lead = text.substr(0, a);
        trail = text.substr(b);
        text = text.substr(a, b - a);
      }
      // Delimiters hug the text: blanks at the edges move outside the marks that open or close
      // there, or the delimiters would not count as emphasis.
      size_t keep = commonPrefix(marks);
      if (n.type == NodeType::Text && text.empty() && !code) {
        closeTo(keep);
        line += lead;
        continue;
      }
      closeTo(keep);
      line += lead;
      for (const Mark& m : marks) {
        if (std::find(active.begin(), active.end(), m) == active.end()) {
          line += openDelimiter(m.type);
          active.push_back(m);
        }
      }
      switch (n.type) {
      case NodeType::Text:
        if (code) {
          writeCodeSpan(line, text);
        } else {
          escapeText(line, text);
        }
        break;
      case NodeType::HardBreak:
        line += heading ? " " : "  \n";
        break;
      case NodeType::FootnoteReference:
        if (!n.id.empty() && !n.body.empty()) {
          line += "[^";
          line += footnoteLabel(n);
          line += ']';
        }
        break;
      default:
        break;
      }
      if (!trail.empty()) {
        const Node* next = i + 1 < content.size() ? &content[i + 1] : nullptr;
        std::vector<Mark> nextMarks =
            next && next->type == NodeType::Text ? sorted(next->marks) : std::vector<Mark>{};
        if (!nextMarks.empty() && nextMarks.back().type == MarkType::Code) {
          nextMarks.pop_back();
        }
        closeTo(commonPrefix(nextMarks));
        line += trail;
      }
    }
    closeTo(0);

    if (heading) {
      std::replace(line.begin(), line.end(), '\n', ' ');
      // A run of '#' after a blank at the end would read as the closing sequence.
      size_t hashes = line.find_last_not_of('#');
      if (hashes != std::string::npos && hashes + 1 < line.size() && isBlank(line[hashes])) {
        line.insert(hashes + 1, 1, '\\');
      }
      out += line;
      return;
    }
    std::string protectedLine = std::move(line);
    protectLineStarts(protectedLine, 0);
    appendLines(protectedLine);
  }
};

} // namespace

namespace {

size_t textSize(const Node& node) {
  size_t n = node.text.size() + node.body.size() + 4;
  for (const auto& c : node.content) {
    n += textSize(c);
  }
  return n;
}

} // namespace

std::string documentToMarkdown(const Document& doc) {
  Writer w;
  w.out.reserve(textSize(doc) + textSize(doc) / 8);
  w.writeDocument(doc);
  return std::move(w.out);
}

} // namespace wrendle::content
