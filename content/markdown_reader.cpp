// Markdown → tree.
//
// 1. Hidden note comments are removed and footnote definition lines ("[^label]: text", outside
//    fenced code) are taken out into a table.
// 2. md4c parses the rest (CommonMark with strike-through; its underline extension stays off,
//    since it would read `_x_` as underline). Its callbacks build the block tree; a paragraph's
//    inline content is first gathered as runs of text with md4c's marks.
// 3. A pass of our own over each paragraph's runs recognises what md4c does not know: <u>,
//    <sup>, <sub> (md4c hands them over as inline HTML), "==" highlights and "[^label]"
//    references. It never looks at code spans, escaped characters or entities, so "\==" and
//    "\[^1\]" stay text.
// 4. HTML blocks that are our own (page breaks, alignment wrappers) become nodes; any other HTML
//    block is kept as a paragraph of its text, so nothing the author wrote is lost.
#include "base/text.hpp"
#include "content/hidden_notes.hpp"
#include "content/markdown.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <md4c.h>

namespace wrendle::content {
namespace {

// Containers nested deeper than this are flattened into their parent; the margin leaves room
// for a list item, a paragraph and its inline nodes below the last kept container.
constexpr int kMaxContainerDepth = kMaxDepth - 4;

using FootnoteTable = std::map<std::string, std::string, std::less<>>;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isSpace(char c) {
  return isBlank(c) || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && isSpace(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool isAsciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

std::string unescapeBackslashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && isAsciiPunct(s[i + 1])) {
      ++i;
    }
    out += s[i];
  }
  return out;
}

// A character reference's code point as UTF-8; NUL, surrogates and values past U+10FFFF
// become U+FFFD, as Markdown and HTML readers do.
void appendUtf8(std::string& out, char32_t cp) {
  text::appendUtf8(out, cp == 0 ? U'\uFFFD' : cp);
}

// Decodes a character reference md4c recognised; names we do not know stay as written.
std::string decodeEntity(std::string_view e) {
  std::string out;
  if (e.size() >= 4 && e[1] == '#') {
    char32_t cp = 0;
    bool hex = e[2] == 'x' || e[2] == 'X';
    for (size_t i = hex ? 3 : 2; i + 1 < e.size(); ++i) {
      char c = e[i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 0;
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
      if (cp > 0x10FFFF) {
        cp = 0x110000;
      }
    }
    appendUtf8(out, cp);
    return out;
  }
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&apos;", "'"},
      {"&nbsp;", "\xC2\xA0"},
      {"&copy;", "\xC2\xA9"},
      {"&mdash;", "\xE2\x80\x94"},
      {"&ndash;", "\xE2\x80\x93"},
      {"&hellip;", "\xE2\x80\xA6"}};
  for (const auto& [name, value] : kNamed) {
    if (e == name) {
      return std::string(value);
    }
  }
  return std::string(e);
}

std::string attributeText(const MD_ATTRIBUTE& a) {
  std::string out;
  for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i) {
    std::string_view piece(a.text + a.substr_offsets[i],
                           a.substr_offsets[i + 1] - a.substr_offsets[i]);
    switch (a.substr_types[i]) {
    case MD_TEXT_ENTITY:
      out += decodeEntity(piece);
      break;
    case MD_TEXT_NULLCHAR:
      out += "\xEF\xBF\xBD";
      break;
    default:
      out += piece;
    }
  }
  return out;
}

// Step 1: note comments out, footnote definitions into a table. Fenced code is left alone.
std::string takeOutDefinitions(std::string_view markdown, FootnoteTable& table) {
  std::string out;
  out.reserve(markdown.size());
  char fenceChar = 0;
  size_t fenceLen = 0;
  size_t pos = 0;
  while (pos < markdown.size()) {
    size_t nl = markdown.find('\n', pos);
    size_t end = nl == std::string_view::npos ? markdown.size() : nl + 1;
    std::string_view line = markdown.substr(pos, end - pos);
    pos = end;

    // Fence state: look past indentation and quote markers.
    size_t i = 0;
    while (i < line.size() && (isBlank(line[i]) || line[i] == '>')) {
      ++i;
    }
    if (i < line.size() && (line[i] == '`' || line[i] == '~')) {
      char c = line[i];
      size_t k = i;
      while (k < line.size() && line[k] == c) {
        ++k;
      }
      size_t run = k - i;
      if (fenceChar == 0 && run >= 3) {
        fenceChar = c;
        fenceLen = run;
      } else if (fenceChar == c && run >= fenceLen && trim(line.substr(k)).empty()) {
        fenceChar = 0;
      }
    }
    if (fenceChar == 0 && line.size() > 4 && line[0] == '[' && line[1] == '^') {
      size_t close = line.find(']', 2);
      if (close != std::string_view::npos && close > 2 && close + 1 < line.size() &&
          line[close + 1] == ':') {
        std::string_view label = line.substr(2, close - 2);
        std::string_view text = trim(line.substr(close + 2));
        table.emplace(std::string(label), unescapeBackslashes(text));
        continue;
      }
    }
    out += line;
  }
  return out;
}

enum class RunKind : std::uint8_t { Text, HardBreak, Tag, Footnote };
enum class Tag : std::uint8_t { None, UOpen, UClose, SupOpen, SupClose, SubOpen, SubClose };

struct Run {
  RunKind kind = RunKind::Text;
  bool literal = false; // came from an escape, an entity or unknown HTML: never markup
  Tag tag = Tag::None;
  std::uint16_t marks = 0; // bit per MarkType
  std::string href;
  std::string text;        // text; for a Tag run, its source (written back if it stays unmatched)
  std::string label, body; // footnote reference
};

constexpr std::uint16_t bit(MarkType t) {
  return static_cast<std::uint16_t>(1u << static_cast<int>(t));
}

Tag tagOf(std::string_view html) {
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  static constexpr std::pair<std::string_view, Tag> kTags[] = {
      {"<u>", Tag::UOpen},       {"</u>", Tag::UClose},   {"<sup>", Tag::SupOpen},
      {"</sup>", Tag::SupClose}, {"<sub>", Tag::SubOpen}, {"</sub>", Tag::SubClose}};
  for (const auto& [name, tag] : kTags) {
    if (lower == name) {
      return tag;
    }
  }
  return Tag::None;
}

// Pairs <u>/<sup>/<sub> tags and marks the runs between them; unmatched tags become text.
void applyTags(std::vector<Run>& runs) {
  struct Pairing {
    Tag open, close;
    MarkType mark;
  };
  static constexpr Pairing kPairs[] = {{Tag::UOpen, Tag::UClose, MarkType::Underline},
                                       {Tag::SupOpen, Tag::SupClose, MarkType::Superscript},
                                       {Tag::SubOpen, Tag::SubClose, MarkType::Subscript}};
  bool any =
      std::any_of(runs.begin(), runs.end(), [](const Run& r) { return r.kind == RunKind::Tag; });
  if (!any) {
    return;
  }
  for (const auto& p : kPairs) {
    std::vector<size_t> open;
    std::vector<int> delta(runs.size() + 1, 0);
    for (size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].kind != RunKind::Tag) {
        continue;
      }
      if (runs[i].tag == p.open) {
        open.push_back(i);
      } else if (runs[i].tag == p.close && !open.empty()) {
        size_t o = open.back();
        open.pop_back();
        delta[o] += 1;
        delta[i] -= 1;
        runs[o].tag = runs[i].tag = Tag::None; // consumed
        runs[o].text.clear();
        runs[i].text.clear();
      }
    }
    int depth = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      depth += delta[i];
      if (depth > 0) {
        runs[i].marks |= bit(p.mark);
      }
    }
  }
  // Tags still set were unmatched: they are text as written.
  for (auto& r : runs) {
    if (r.kind == RunKind::Tag) {
      r.kind = RunKind::Text;
      r.literal = true;
      r.tag = Tag::None;
    }
  }
}

bool eligible(const Run& r) {
  return r.kind == RunKind::Text && !r.literal && !(r.marks & bit(MarkType::Code));
}

// "==" pairs in eligible text toggle the highlight; an odd last one stays text.
void applyHighlights(std::vector<Run>& runs) {
  size_t count = 0;
  for (const auto& r : runs) {
    if (eligible(r)) {
      for (size_t at = r.text.find("=="); at != std::string::npos; at = r.text.find("==", at + 2)) {
        ++count;
      }
    }
  }
  if (count < 2) {
    return;
  }
  size_t usable = count - count % 2;
  std::vector<Run> out;
  out.reserve(runs.size() + count);
  size_t seen = 0;
  bool on = false;
  for (auto& r : runs) {
    if (!eligible(r) || r.text.find("==") == std::string::npos) {
      if (on) {
        r.marks |= bit(MarkType::Highlight);
      }
      out.push_back(std::move(r));
      continue;
    }
    size_t from = 0;
    for (size_t at = r.text.find("=="); at != std::string::npos; at = r.text.find("==", at + 2)) {
      if (seen >= usable) {
        break;
      }
      ++seen;
      Run piece = r;
      piece.text = r.text.substr(from, at - from);
      if (on) {
        piece.marks |= bit(MarkType::Highlight);
      }
      out.push_back(std::move(piece));
      on = !on;
      from = at + 2;
    }
    Run rest = std::move(r);
    rest.text.erase(0, from);
    if (on) {
      rest.marks |= bit(MarkType::Highlight);
    }
    out.push_back(std::move(rest));
  }
  runs = std::move(out);
}

// Splits eligible text at "[^label]" where the label has a definition.
void applyFootnotes(std::vector<Run>& runs, const FootnoteTable& table) {
  if (table.empty()) {
    return;
  }
  std::vector<Run> out;
  out.reserve(runs.size());
  for (auto& r : runs) {
    if (!eligible(r) || r.text.find("[^") == std::string::npos) {
      out.push_back(std::move(r));
      continue;
    }
    size_t from = 0;
    size_t at = r.text.find("[^");
    while (at != std::string::npos) {
      size_t close = r.text.find_first_of("]\n", at + 2);
      if (close == std::string::npos) {
        break;
      }
      std::string_view label(r.text.data() + at + 2, close - at - 2);
      auto def = r.text[close] == ']' && !label.empty() ? table.find(label) : table.end();
      if (def == table.end()) {
        at = r.text.find("[^", at + 2);
        continue;
      }
      Run before = r;
      before.text = r.text.substr(from, at - from);
      out.push_back(std::move(before));
      Run ref;
      ref.kind = RunKind::Footnote;
      ref.label = def->first;
      ref.body = def->second;
      out.push_back(std::move(ref));
      from = close + 1;
      at = r.text.find("[^", from);
    }
    r.text.erase(0, from);
    out.push_back(std::move(r));
  }
  runs = std::move(out);
}

class Builder {
public:
  Builder(const FootnoteTable& footnotes, bool readWrappers)
      : footnotes_(footnotes), readWrappers_(readWrappers) {
    stack_.push_back(blockNode(NodeType::Doc));
  }

  Document finish() {
    closeImplicitParagraph();
    while (stack_.size() > 1) {
      popContainer();
    }
    Document doc = std::move(stack_.front());
    if (doc.content.empty()) {
      doc.content.push_back(blockNode(NodeType::Paragraph));
    }
    return doc;
  }

  void parse(std::string_view markdown) {
    src_ = markdown.data();
    MD_PARSER parser{};
    parser.flags = MD_FLAG_STRIKETHROUGH;
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* self) {
      static_cast<Builder*>(self)->enterBlock(t, d);
      return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void*, void* self) {
      static_cast<Builder*>(self)->leaveBlock(t);
      return 0;
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* self) {
      static_cast<Builder*>(self)->enterSpan(t, d);
      return 0;
    };
    parser.leave_span = [](MD_SPANTYPE t, void*, void* self) {
      static_cast<Builder*>(self)->leaveSpan(t);
      return 0;
    };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* text, MD_SIZE size, void* self) {
      static_cast<Builder*>(self)->onText(t, text, size);
      return 0;
    };
    md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, this);
  }

private:
  const FootnoteTable& footnotes_;
  bool readWrappers_;
  const char* src_ = nullptr;
  std::vector<Node> stack_; // open containers, the doc first
  int skipped_ = 0;         // containers flattened because the tree was too deep

  // The open textblock, if any.
  enum class Open { None, Paragraph, Heading, Code, Html } open_ = Open::None;
  bool implicit_ = false; // a paragraph md4c does not report (tight list items)
  Node block_;
  std::vector<Run> runs_;
  std::string raw_; // code or HTML block text
  int marks_[kMarkTypeCount] = {};
  std::vector<std::string> links_;
  const char* prevTextEnd_ = nullptr;

  void pushContainer(Node n) { stack_.push_back(std::move(n)); }

  void popContainer() {
    Node n = std::move(stack_.back());
    stack_.pop_back();
    if (n.content.empty()) {
      n.content.push_back(blockNode(NodeType::Paragraph));
    }
    stack_.back().content.push_back(std::move(n));
  }

  void append(Node n) { stack_.back().content.push_back(std::move(n)); }

  void enterBlock(MD_BLOCKTYPE type, void* detail) {
    closeImplicitParagraph();
    switch (type) {
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_UL:
    case MD_BLOCK_OL: {
      if (skipped_ > 0 || static_cast<int>(stack_.size()) >= kMaxContainerDepth) {
        ++skipped_;
        return;
      }
      Node n = blockNode(type == MD_BLOCK_QUOTE ? NodeType::Blockquote
                         : type == MD_BLOCK_UL  ? NodeType::BulletList
                                                : NodeType::OrderedList);
      if (type == MD_BLOCK_OL) {
        n.start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
      }
      pushContainer(std::move(n));
      break;
    }
    case MD_BLOCK_LI:
      if (skipped_ > 0) {
        return;
      }
      pushContainer(blockNode(NodeType::ListItem));
      break;
    case MD_BLOCK_HR:
      append(blockNode(NodeType::HorizontalRule));
      break;
    case MD_BLOCK_H:
      startTextblock(Open::Heading);
      block_.level = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
      break;
    case MD_BLOCK_P:
      startTextblock(Open::Paragraph);
      break;
    case MD_BLOCK_CODE: {
      startTextblock(Open::Code);
      auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
      if (d->fence_char != 0 && d->info.size > 0) {
        block_.language = attributeText(d->lang);
        if (block_.language->empty()) {
          block_.language.reset();
        }
      }
      break;
    }
    case MD_BLOCK_HTML:
      startTextblock(Open::Html);
      break;
    default:
      break;
    }
  }

  void leaveBlock(MD_BLOCKTYPE type) {
    closeImplicitParagraph();
    switch (type) {
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
      if (skipped_ > 0) {
        --skipped_;
        return;
      }
      popContainer();
      break;
    case MD_BLOCK_LI:
      if (skipped_ > 0) {
        return;
      }
      popContainer();
      break;
    case MD_BLOCK_H:
    case MD_BLOCK_P:
    case MD_BLOCK_CODE:
    case MD_BLOCK_HTML:
      finishTextblock();
      break;
    default:
      break;
    }
  }

  void startTextblock(Open kind) {
    open_ = kind;
    block_ = blockNode(kind == Open::Heading ? NodeType::Heading
                       : kind == Open::Code  ? NodeType::CodeBlock
                                             : NodeType::Paragraph);
    runs_.clear();
    raw_.clear();
    prevTextEnd_ = nullptr;
  }

  void closeImplicitParagraph() {
    if (implicit_) {
      implicit_ = false;
      finishTextblock();
    }
  }

  void enterSpan(MD_SPANTYPE type, void* detail) {
    switch (type) {
    case MD_SPAN_EM:
      ++marks_[static_cast<int>(MarkType::Italic)];
      break;
    case MD_SPAN_STRONG:
      ++marks_[static_cast<int>(MarkType::Bold)];
      break;
    case MD_SPAN_DEL:
      ++marks_[static_cast<int>(MarkType::Strike)];
      break;
    case MD_SPAN_CODE:
      ++marks_[static_cast<int>(MarkType::Code)];
      break;
    case MD_SPAN_A:
      links_.push_back(attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
      break;
    case MD_SPAN_IMG: // no images in documents: the description stays, linked to the source
      links_.push_back(attributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src));
      break;
    default:
      break;
    }
  }

  void leaveSpan(MD_SPANTYPE type) {
    switch (type) {
    case MD_SPAN_EM:
      --marks_[static_cast<int>(MarkType::Italic)];
      break;
    case MD_SPAN_STRONG:
      --marks_[static_cast<int>(MarkType::Bold)];
      break;
    case MD_SPAN_DEL:
      --marks_[static_cast<int>(MarkType::Strike)];
      break;
    case MD_SPAN_CODE:
      --marks_[static_cast<int>(MarkType::Code)];
      break;
    case MD_SPAN_A:
    case MD_SPAN_IMG:
      if (!links_.empty()) {
        links_.pop_back();
      }
      break;
    default:
      break;
    }
  }

  Run makeRun(std::string text, bool literal) {
    Run r;
    r.literal = literal;
    r.text = std::move(text);
    for (int t = 0; t < kMarkTypeCount; ++t) {
      if (marks_[t] > 0) {
        r.marks |= static_cast<std::uint16_t>(1u << t);
      }
    }
    if (!links_.empty()) {
      r.marks |= bit(MarkType::Link);
      r.href = links_.back();
    }
    return r;
  }

  void onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    std::string_view s(text, size);
    if (open_ == Open::Code || open_ == Open::Html) {
      raw_ += type == MD_TEXT_NULLCHAR ? std::string_view("\xEF\xBF\xBD") : s;
      return;
    }
    if (open_ == Open::None) {
      startTextblock(Open::Paragraph);
      implicit_ = true;
    }
    switch (type) {
    case MD_TEXT_NORMAL: {
      // md4c hands an escaped character over as a text of its own that starts one byte after
      // the previous text ended, where the backslash was.
      bool escaped =
          prevTextEnd_ != nullptr && text == prevTextEnd_ + 1 && text > src_ && text[-1] == '\\';
      if (escaped && !s.empty()) {
        runs_.push_back(makeRun(std::string(s.substr(0, 1)), true));
        s.remove_prefix(1);
      }
      if (!s.empty()) {
        runs_.push_back(makeRun(std::string(s), false));
      }
      prevTextEnd_ = text + size;
      return;
    }
    case MD_TEXT_CODE:
      runs_.push_back(makeRun(std::string(s), true));
      break;
    case MD_TEXT_NULLCHAR:
      runs_.push_back(makeRun("\xEF\xBF\xBD", true));
      break;
    case MD_TEXT_ENTITY:
      runs_.push_back(makeRun(decodeEntity(s), true));
      break;
    case MD_TEXT_BR: {
      Run r = makeRun("", false);
      r.kind = RunKind::HardBreak;
      runs_.push_back(std::move(r));
      break;
    }
    case MD_TEXT_SOFTBR:
      runs_.push_back(makeRun(marks_[static_cast<int>(MarkType::Code)] ? " " : "\n", true));
      break;
    case MD_TEXT_HTML: {
      Tag tag = tagOf(s);
      Run r = makeRun(std::string(s), true);
      if (tag != Tag::None) {
        r.kind = RunKind::Tag;
        r.tag = tag;
      }
      runs_.push_back(std::move(r));
      break;
    }
    default:
      runs_.push_back(makeRun(std::string(s), true));
    }
    prevTextEnd_ = nullptr;
  }

  void finishTextblock() {
    Open kind = open_;
    open_ = Open::None;
    if (kind == Open::None) {
      return;
    }
    if (kind == Open::Code) {
      if (!raw_.empty() && raw_.back() == '\n') {
        raw_.pop_back();
      }
      if (!raw_.empty()) {
        block_.content.push_back(textNode(std::move(raw_)));
      }
      append(std::move(block_));
      return;
    }
    if (kind == Open::Html) {
      finishHtmlBlock();
      return;
    }
    applyTags(runs_);
    applyHighlights(runs_);
    applyFootnotes(runs_, footnotes_);
    for (auto& r : runs_) {
      switch (r.kind) {
      case RunKind::Text:
      case RunKind::Tag: {
        if (r.text.empty()) {
          break;
        }
        std::vector<Mark> marks;
        for (int t = 0; t < kMarkTypeCount; ++t) {
          if (r.marks & (1u << t)) {
            marks.push_back({static_cast<MarkType>(t),
                             t == static_cast<int>(MarkType::Link) ? r.href : std::string()});
          }
        }
        Node n;
        n.type = NodeType::Text;
        n.text = std::move(r.text);
        n.marks = std::move(marks);
        block_.content.push_back(std::move(n));
        break;
      }
      case RunKind::HardBreak:
        block_.content.push_back(blockNode(NodeType::HardBreak));
        break;
      case RunKind::Footnote: {
        Node n = blockNode(NodeType::FootnoteReference);
        n.id = "markdown-" + r.label;
        n.body = std::move(r.body);
        n.label = std::move(r.label);
        block_.content.push_back(std::move(n));
        break;
      }
      }
    }
    runs_.clear();
    joinAdjacentText(block_.content);
    append(std::move(block_));
  }

  void finishHtmlBlock() {
    std::string_view html = trim(raw_);
    // <!-- wrendle-page-break --> or <!-- wrendle-section-break -->, blanks optional inside.
    if (html.substr(0, 4) == "<!--" && html.size() >= 7 && html.substr(html.size() - 3) == "-->") {
      std::string_view inner = trim(html.substr(4, html.size() - 7));
      if (inner == "wrendle-page-break" || inner == "wrendle-section-break") {
        Node n = blockNode(NodeType::PageBreak);
        n.kind = inner == "wrendle-section-break" ? BreakKind::Section : BreakKind::Page;
        append(std::move(n));
        return;
      }
    }
    if (readWrappers_ && readAlignmentWrapper(html)) {
      return;
    }
    if (!html.empty()) {
      Node p = blockNode(NodeType::Paragraph);
      p.content.push_back(textNode(std::string(html)));
      append(std::move(p));
    }
  }

  // <div style="text-align: X"> NEWLINE block NEWLINE </div>, around a paragraph or heading.
  bool readAlignmentWrapper(std::string_view html) {
    constexpr std::string_view kOpen = "<div style=\"text-align: ";
    constexpr std::string_view kClose = "\n</div>";
    if (html.substr(0, kOpen.size()) != kOpen || html.size() < kOpen.size() + kClose.size() ||
        html.substr(html.size() - kClose.size()) != kClose) {
      return false;
    }
    size_t q = html.find("\">\n", kOpen.size());
    if (q == std::string_view::npos || q + 3 > html.size() - kClose.size()) {
      return false;
    }
    auto align = textAlignFromName(html.substr(kOpen.size(), q - kOpen.size()));
    if (!align) {
      return false;
    }
    std::string_view inner = html.substr(q + 3, html.size() - kClose.size() - (q + 3));
    Builder nested(footnotes_, false);
    nested.parse(inner);
    Document doc = nested.finish();
    if (doc.content.size() != 1 ||
        (doc.content[0].type != NodeType::Paragraph && doc.content[0].type != NodeType::Heading)) {
      return false;
    }
    doc.content[0].textAlign = *align;
    append(std::move(doc.content[0]));
    return true;
  }
};

} // namespace

Document markdownToDocument(std::string_view markdown) {
  FootnoteTable footnotes;
  std::string source =
      takeOutDefinitions(removeHiddenNotes(wrendle::text::toValidUtf8(markdown)), footnotes);
  Builder builder(footnotes, true);
  builder.parse(source);
  return builder.finish();
}

} // namespace wrendle::content
