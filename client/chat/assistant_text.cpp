// Assistant text → blocks.
//
// 1. Invalid UTF-8 becomes U+FFFD, so every string of the tree can be written as JSON.
// 2. While the answer streams, the unfinished end is repaired (repairStreamingEnd): it works on
//    the last paragraph only, and not at all when the text ends inside a fenced code block
//    (md4c closes the fence itself). An open code span is closed; an unfinished image is cut;
//    a link whose address is still arriving is closed with kInertMark after its address; open
//    bold, italic and strike-through are closed in reverse order, or dropped when nothing
//    follows them yet.
// 3. md4c parses the result with tables, strike-through, task lists and autolinks, and with
//    HTML recognition off: tags reach us as ordinary text and stay text.
// 4. Its callbacks build the tree on a stack of frames (Builder). Containers nested past
//    kMaxBlockDepth and spans past kMaxInlineDepth are flattened into their parent.
// 5. Each top-level block gets its key from a hash of its JSON.
#include "client/chat/assistant_text.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <md4c.h>
#include <string>
#include <vector>

namespace wrendle::client::chat {
namespace {

using nlohmann::json;

// U+E000 (private use) after a repaired link's address: the builder strips it and makes the
// link inert. Text that holds the character itself only makes its own link inert.
constexpr std::string_view kInertMark = "\xEE\x80\x80";

// Nesting kept as it is written; deeper quotes and lists flow into their parent, so the page's
// recursive drawing and the JSON writer stay far from any stack limit.
constexpr int kMaxBlockDepth = 24;
constexpr int kMaxInlineDepth = 12;

// Addresses that would run script in the page if opened: such links are always inert.
constexpr std::string_view kScriptSchemes[] = {"javascript:", "vbscript:", "data:"};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isSpace(char c) {
  return isBlank(c) || c == '\n' || c == '\r';
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return out;
}

bool startsWithScriptScheme(std::string_view href) {
  std::string lower;
  for (char c : href) {
    if (!isSpace(c)) { // browsers ignore whitespace inside a scheme
      lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    if (lower.size() >= 11) {
      break;
    }
  }
  for (std::string_view scheme : kScriptSchemes) {
    if (std::string_view(lower).starts_with(scheme)) {
      return true;
    }
  }
  return false;
}

// ---- Phase 2: the streaming repair -------------------------------------------------------

struct Line {
  size_t begin, end; // end excludes the line break
};

std::vector<Line> splitLines(std::string_view s) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t nl = s.find('\n', pos);
    size_t end = nl == std::string_view::npos ? s.size() : nl;
    lines.push_back({pos, end});
    if (nl == std::string_view::npos) {
      break;
    }
    pos = nl + 1;
  }
  return lines;
}

// Past indentation and quote markers.
size_t skipQuoteIndent(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (isBlank(line[i]) || line[i] == '>')) {
    ++i;
  }
  return i;
}

// Past indentation, quote markers, a list marker with its task box, and heading marks.
size_t skipBlockMarkers(std::string_view line) {
  size_t i = skipQuoteIndent(line);
  auto spaceAt = [&](size_t k) { return k < line.size() && isBlank(line[k]); };
  if (i < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+') && spaceAt(i + 1)) {
    i += 2;
  } else {
    size_t k = i;
    while (k < line.size() && k - i < 9 && line[k] >= '0' && line[k] <= '9') {
      ++k;
    }
    if (k > i && k < line.size() && (line[k] == '.' || line[k] == ')') && spaceAt(k + 1)) {
      i = k + 2;
    }
  }
  while (i < line.size() && isBlank(line[i])) {
    ++i;
  }
  if (line.substr(i).starts_with("[ ] ") || line.substr(i).starts_with("[x] ") ||
      line.substr(i).starts_with("[X] ")) {
    i += 4;
  }
  while (i < line.size() && line[i] == '#') {
    ++i;
  }
  return i;
}

bool startsBlock(std::string_view line) {
  size_t i = skipQuoteIndent(line);
  return i > 0 || skipBlockMarkers(line) > 0 || (!line.empty() && line[0] == '|');
}

// "---", "***", "___" and setext underlines end a paragraph.
bool isRuleLine(std::string_view line) {
  size_t i = skipQuoteIndent(line);
  if (i >= line.size() || (line[i] != '-' && line[i] != '*' && line[i] != '_' && line[i] != '=')) {
    return false;
  }
  char c = line[i];
  int count = 0;
  for (; i < line.size(); ++i) {
    if (line[i] == c) {
      ++count;
    } else if (!isBlank(line[i])) {
      return false;
    }
  }
  return count >= 3 || c == '-' || c == '='; // or a setext underline
}

// Where the last paragraph starts, or npos when the text ends inside a fenced code block.
size_t lastParagraphStart(std::string_view text) {
  char fenceChar = 0;
  size_t fenceLen = 0;
  size_t start = 0;
  for (const Line& l : splitLines(text)) {
    std::string_view line = text.substr(l.begin, l.end - l.begin);
    size_t i = skipQuoteIndent(line);
    size_t run = 0;
    while (i + run < line.size() && (line[i + run] == '`' || line[i + run] == '~') &&
           line[i + run] == line[i]) {
      ++run;
    }
    if (fenceChar != 0) {
      if (run >= fenceLen && line[i] == fenceChar &&
          line.substr(i + run).find_first_not_of(" \t\r") == std::string_view::npos) {
        fenceChar = 0;
      }
      start = l.end + 1;
      continue;
    }
    if (run >= 3) {
      fenceChar = line[i];
      fenceLen = run;
      start = l.end + 1;
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string_view::npos || isRuleLine(line)) {
      start = l.end + 1;
    } else if (startsBlock(line)) {
      start = l.begin;
    }
  }
  return fenceChar != 0 ? std::string_view::npos : std::min(start, text.size());
}

size_t runLength(std::string_view s, size_t at) {
  size_t n = 0;
  while (at + n < s.size() && s[at + n] == s[at]) {
    ++n;
  }
  return n;
}

// Where the code span opened at `at` (a run of `len` backticks) closes, or npos.
size_t codeSpanClose(std::string_view s, size_t at, size_t len) {
  for (size_t k = s.find('`', at + len); k != std::string_view::npos; k = s.find('`', k)) {
    size_t n = runLength(s, k);
    if (n == len) {
      return k;
    }
    k += n;
  }
  return std::string_view::npos;
}

// The paragraph's code spans: an open one at the end is closed (or dropped when empty).
void closeCodeSpan(std::string& para, size_t from) {
  for (size_t i = from; i < para.size();) {
    if (para[i] == '\\') {
      i += 2;
      continue;
    }
    if (para[i] != '`') {
      ++i;
      continue;
    }
    size_t len = runLength(para, i);
    size_t close = codeSpanClose(para, i, len);
    if (close == std::string::npos) {
      if (para.find_first_not_of(" \t\r\n", i + len) == std::string::npos) {
        para.erase(i);
      } else {
        para.append(len, '`');
      }
      return;
    }
    i = close + len;
  }
}

// An unfinished image is cut; a link whose address is arriving is closed and marked inert.
// Answers where the link's address starts (emphasis is not looked for past it), or npos.
size_t repairLastLink(std::string& para, size_t from) {
  size_t bracket = std::string::npos;
  for (size_t i = from; i < para.size(); ++i) {
    if (para[i] == '\\') {
      ++i;
    } else if (para[i] == '`') {
      size_t len = runLength(para, i);
      size_t close = codeSpanClose(para, i, len);
      i = close == std::string::npos ? para.size() : close + len - 1;
    } else if (para[i] == '[') {
      bracket = i;
    }
  }
  if (bracket == std::string::npos) {
    return std::string::npos;
  }
  bool image = bracket > from && para[bracket - 1] == '!';
  size_t close = para.find(']', bracket);
  bool unfinished = close == std::string::npos || close + 1 == para.size() ||
                    (para[close + 1] == '(' && para.find(')', close) == std::string::npos);
  if (!unfinished) {
    return std::string::npos;
  }
  if (image) {
    para.erase(bracket - 1);
    return std::string::npos;
  }
  if (close == std::string::npos || close + 1 == para.size()) {
    return std::string::npos; // "[text" or "[text]": text until an address starts
  }
  size_t dest = close + 2;
  size_t destBegin = dest < para.size() && para[dest] == '<' ? dest + 1 : dest;
  size_t destEnd = para.find_first_of(" \t\r\n>", destBegin);
  std::string address = para.substr(destBegin, destEnd == std::string::npos ? std::string::npos
                                                                            : destEnd - destBegin);
  para.erase(close + 2);
  para += address;
  long depth = std::count(address.begin(), address.end(), '(') -
               std::count(address.begin(), address.end(), ')');
  para.append(static_cast<size_t>(std::max(depth, 0L)), ')'); // an address may hold "(…)"
  para += kInertMark;
  para += ')';
  return close;
}

enum class Emphasis : std::uint8_t { Star, Double, Tilde };

struct Opener {
  Emphasis kind;
  size_t at;    // where its marker starts
  size_t after; // where the text after the opening run starts
};

std::string_view closerOf(Emphasis e) {
  switch (e) {
  case Emphasis::Star:
    return "*";
  case Emphasis::Double:
    return "**";
  case Emphasis::Tilde:
    return "~~";
  }
  return "";
}

void toggle(std::vector<Opener>& open, Emphasis kind, size_t at, size_t after) {
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (it->kind == kind) {
      open.erase(std::next(it).base());
      return;
    }
  }
  open.push_back({kind, at, after});
}

// Open bold/italic/strike-through runs in para[from, until), in the order they opened.
std::vector<Opener> openEmphasis(std::string_view para, size_t from, size_t until) {
  std::vector<Opener> open;
  for (size_t i = from; i < until;) {
    char c = para[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '`') {
      size_t len = runLength(para, i);
      size_t close = codeSpanClose(para, i, len);
      i = close == std::string::npos ? until : close + len;
      continue;
    }
    if (c != '*' && c != '~') {
      ++i;
      continue;
    }
    size_t n = std::min(runLength(para, i), until - i);
    bool spaceBefore = i == 0 || isSpace(para[i - 1]);
    bool spaceAfter = i + n < para.size() && isSpace(para[i + n]);
    size_t after = i + n;
    if (!(spaceBefore && spaceAfter)) { // "2 * 3" is no emphasis
      if (c == '~' && n == 2) {
        toggle(open, Emphasis::Tilde, i, after);
      } else if (c == '*' && n <= 2) {
        toggle(open, n == 1 ? Emphasis::Star : Emphasis::Double, i, after);
      } else if (c == '*' && n == 3) { // "***": bold and italic together, opened or closed
        toggle(open, Emphasis::Double, i, after);
        toggle(open, Emphasis::Star, i + 2, after);
      }
    }
    i = after;
  }
  return open;
}

std::string repairStreamingEnd(std::string_view text) {
  size_t start = lastParagraphStart(text);
  if (start == std::string_view::npos) {
    return std::string(text);
  }
  std::string out(text);
  std::string_view firstLine = text.substr(start, text.find('\n', start) - start);
  if (firstLine.substr(skipQuoteIndent(firstLine)).starts_with('|')) {
    return out; // a table row: its cells are left as they are until the row is complete
  }
  size_t from = start + skipBlockMarkers(firstLine);
  closeCodeSpan(out, from);
  size_t linkAt = repairLastLink(out, from);
  std::vector<Opener> open = openEmphasis(out, from, std::min(linkAt, out.size()));
  // An opener nothing has followed yet is dropped: "**" alone would read as a rule or as text.
  while (!open.empty() &&
         out.find_first_not_of(" \t\r\n", open.back().after) == std::string::npos) {
    out.erase(open.back().at);
    open.pop_back();
  }
  if (open.empty()) {
    return out;
  }
  while (!out.empty() && isSpace(out.back())) {
    out.pop_back();
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    out += closerOf(it->kind);
  }
  return out;
}

// ---- Phases 3 and 4: md4c and the tree --------------------------------------------------

// A character reference md4c recognised, as UTF-8; names outside this short list stay as
// written, which is how they would show anyway.
std::string decodeEntity(std::string_view e) {
  if (e.size() >= 4 && e[1] == '#') {
    bool hex = e[2] == 'x' || e[2] == 'X';
    char32_t cp = 0;
    for (char c : e.substr(hex ? 3 : 2, e.size() - (hex ? 4 : 3))) {
      int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      cp = std::min<char32_t>(cp * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
    }
    bool usable = cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    std::string out;
    text::appendUtf8(out, usable ? cp : U'\uFFFD');
    return out;
  }
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xC2\xA0"}};
  for (const auto& [name, value] : kNamed) {
    if (e == name) {
      return std::string(value);
    }
  }
  return std::string(e);
}

std::string attribute(const MD_ATTRIBUTE& a) {
  std::string out;
  if (a.size == 0 || a.substr_offsets == nullptr) { // md4c leaves an empty one without pieces
    return out;
  }
  for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i) {
    std::string_view piece(a.text + a.substr_offsets[i],
                           a.substr_offsets[i + 1] - a.substr_offsets[i]);
    out += a.substr_types[i] == MD_TEXT_ENTITY     ? decodeEntity(piece)
           : a.substr_types[i] == MD_TEXT_NULLCHAR ? std::string("\xEF\xBF\xBD")
                                                   : std::string(piece);
  }
  return out;
}

const char* alignName(MD_ALIGN a) {
  switch (a) {
  case MD_ALIGN_LEFT:
    return "left";
  case MD_ALIGN_CENTER:
    return "center";
  case MD_ALIGN_RIGHT:
    return "right";
  default:
    return nullptr;
  }
}

// The fence's info string: `noLineNumbers` anywhere turns numbering off, `startLine=N` (N >= 1)
// starts it at N.
json codeBlock(const MD_BLOCK_CODE_DETAIL& d) {
  std::string info = attribute(d.info);
  int startLine = 1;
  size_t at = info.find("startLine=");
  if (at != std::string::npos) {
    long long n = 0;
    size_t k = at + 10;
    for (; k < info.size() && info[k] >= '0' && info[k] <= '9' && n < 1'000'000'000; ++k) {
      n = n * 10 + (info[k] - '0');
    }
    if (n >= 1 && n < 1'000'000'000) {
      startLine = static_cast<int>(n);
    }
  }
  return {{"type", "code"},
          {"language", d.fence_char != 0 ? lowerAscii(attribute(d.lang)) : std::string()},
          {"text", ""},
          {"startLine", startLine},
          {"lineNumbers", info.find("noLineNumbers") == std::string::npos}};
}

class Builder {
public:
  json parse(std::string_view markdown) {
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                   MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;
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
      static_cast<Builder*>(self)->onText(t, std::string_view(text, size));
      return 0;
    };
    stack_.push_back({Kind::Doc, json::array()});
    md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, this);
    closeImplicitParagraph();
    while (stack_.size() > 1) { // md4c balances its calls; this only guards the invariant
      pop();
    }
    return std::move(stack_.front().node);
  }

private:
  // Block frames hold blocks (Doc, Quote, Item), items (List) or rows (Table, Row); inline
  // frames hold inlines, or text for Code, InlineCode and Image. The Skip kinds stand for a
  // container or a span flattened away.
  enum class Kind : std::uint8_t {
    Doc,
    Quote,
    List,
    Item,
    Table,
    Row,
    Paragraph,
    Cell,
    Code,
    Span,
    InlineCode,
    Image,
    SkipBlock,
    SkipSpan
  };
  struct Frame {
    Kind kind;
    json node;
  };
  std::vector<Frame> stack_;
  bool implicit_ = false; // the top frame is a paragraph md4c does not report (tight items)
  bool inHead_ = false;   // inside a table's head
  int blockDepth_ = 0, inlineDepth_ = 0;

  static bool isSpan(Kind k) {
    return k == Kind::Span || k == Kind::InlineCode || k == Kind::Image || k == Kind::SkipSpan;
  }

  static bool holdsInlines(Kind k) {
    return k == Kind::Paragraph || k == Kind::Cell || k == Kind::Code || k == Kind::Span ||
           k == Kind::InlineCode || k == Kind::Image;
  }

  Frame& nearestKept() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->kind != Kind::SkipBlock && it->kind != Kind::SkipSpan) {
        return *it;
      }
    }
    return stack_.front();
  }

  void push(Kind kind, json node) { stack_.push_back({kind, std::move(node)}); }

  // Takes the top frame off and hands its node to the nearest frame that is kept.
  void pop() {
    if (stack_.size() <= 1) {
      return; // the document stays
    }
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.kind == Kind::SkipBlock || f.kind == Kind::SkipSpan) {
      return;
    }
    Frame& parent = nearestKept();
    switch (parent.kind) {
    case Kind::Doc:
      parent.node.push_back(std::move(f.node));
      break;
    case Kind::List:
      parent.node["items"].push_back(std::move(f.node));
      break;
    case Kind::Table:
      if (inHead_) {
        parent.node["head"] = std::move(f.node);
      } else {
        parent.node["rows"].push_back(std::move(f.node));
      }
      break;
    case Kind::Row:
      parent.node.push_back(std::move(f.node["content"]));
      break;
    case Kind::Code:
    case Kind::InlineCode:
    case Kind::Image: // a block or span cannot land here; its text already did
      break;
    default:
      if (f.kind == Kind::Image && f.node["src"].get_ref<const std::string&>().empty() &&
          f.node["alt"].get_ref<const std::string&>().empty()) {
        break;
      }
      parent.node["content"].push_back(std::move(f.node));
    }
  }

  // md4c can leave a span open at the end of its block, or close one it never opened (around
  // permissive autolinks): spans are closed with their block, and a stray close is ignored.
  void closeSpans() {
    while (stack_.size() > 1 && isSpan(stack_.back().kind)) {
      --inlineDepth_;
      pop();
    }
  }

  void closeImplicitParagraph() {
    closeSpans();
    if (implicit_) {
      implicit_ = false;
      pop();
    }
  }

  void enterContainer(Kind kind, json node) {
    if (blockDepth_ >= kMaxBlockDepth) {
      push(Kind::SkipBlock, nullptr);
    } else {
      push(kind, std::move(node));
    }
    ++blockDepth_;
  }

  void enterBlock(MD_BLOCKTYPE type, void* detail) {
    closeImplicitParagraph();
    switch (type) {
    case MD_BLOCK_QUOTE:
      enterContainer(Kind::Quote, {{"type", "quote"}, {"content", json::array()}});
      break;
    case MD_BLOCK_UL: {
      auto* d = static_cast<MD_BLOCK_UL_DETAIL*>(detail);
      enterContainer(Kind::List, {{"type", "list"},
                                  {"ordered", false},
                                  {"tight", d->is_tight != 0},
                                  {"items", json::array()}});
      break;
    }
    case MD_BLOCK_OL: {
      auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
      enterContainer(Kind::List, {{"type", "list"},
                                  {"ordered", true},
                                  {"start", d->start},
                                  {"tight", d->is_tight != 0},
                                  {"items", json::array()}});
      break;
    }
    case MD_BLOCK_LI: {
      auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
      json item = {{"type", "item"}, {"content", json::array()}};
      if (d->is_task) {
        item["checked"] = d->task_mark != ' ';
      }
      enterContainer(Kind::Item, std::move(item));
      break;
    }
    case MD_BLOCK_HR:
      push(Kind::Paragraph, {{"type", "thematicBreak"}});
      break;
    case MD_BLOCK_H: {
      auto level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
      push(Kind::Paragraph, {{"type", "heading"}, {"level", level}, {"content", json::array()}});
      break;
    }
    case MD_BLOCK_P:
    case MD_BLOCK_HTML: // not reported with HTML off; its text would be a paragraph's
      push(Kind::Paragraph, {{"type", "paragraph"}, {"content", json::array()}});
      break;
    case MD_BLOCK_CODE:
      push(Kind::Code, codeBlock(*static_cast<MD_BLOCK_CODE_DETAIL*>(detail)));
      break;
    case MD_BLOCK_TABLE:
      push(Kind::Table, {{"type", "table"},
                         {"align", json::array()},
                         {"head", json::array()},
                         {"rows", json::array()}});
      break;
    case MD_BLOCK_THEAD:
      inHead_ = true;
      break;
    case MD_BLOCK_TR:
      push(Kind::Row, json::array());
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: {
      const char* align = alignName(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
      for (auto it = stack_.rbegin(); inHead_ && it != stack_.rend(); ++it) {
        if (it->kind == Kind::Table) {
          it->node["align"].push_back(align == nullptr ? json(nullptr) : json(align));
          break;
        }
      }
      push(Kind::Cell, {{"content", json::array()}});
      break;
    }
    default: // the document, a table's body
      break;
    }
  }

  void leaveBlock(MD_BLOCKTYPE type) {
    closeImplicitParagraph();
    switch (type) {
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
    case MD_BLOCK_LI:
      --blockDepth_;
      pop();
      break;
    case MD_BLOCK_CODE: {
      auto& text = stack_.back().node["text"].get_ref<std::string&>();
      if (!text.empty() && text.back() == '\n') {
        text.pop_back();
      }
      pop();
      break;
    }
    case MD_BLOCK_THEAD:
      inHead_ = false;
      break;
    case MD_BLOCK_HR:
    case MD_BLOCK_H:
    case MD_BLOCK_P:
    case MD_BLOCK_HTML:
    case MD_BLOCK_TABLE:
    case MD_BLOCK_TR:
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      pop();
      break;
    default:
      break;
    }
  }

  void enterSpan(MD_SPANTYPE type, void* detail) {
    Frame& target = textTarget();
    if (target.kind == Kind::Image || target.kind == Kind::InlineCode ||
        inlineDepth_ >= kMaxInlineDepth) {
      push(Kind::SkipSpan, nullptr); // an image's description is plain text
      ++inlineDepth_;
      return;
    }
    ++inlineDepth_;
    switch (type) {
    case MD_SPAN_EM:
      push(Kind::Span, {{"type", "em"}, {"content", json::array()}});
      break;
    case MD_SPAN_STRONG:
      push(Kind::Span, {{"type", "strong"}, {"content", json::array()}});
      break;
    case MD_SPAN_DEL:
      push(Kind::Span, {{"type", "strike"}, {"content", json::array()}});
      break;
    case MD_SPAN_CODE:
      push(Kind::InlineCode, {{"type", "code"}, {"text", ""}});
      break;
    case MD_SPAN_A: {
      std::string href = attribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
      size_t mark = href.find(kInertMark);
      bool inert = mark != std::string::npos;
      if (inert) {
        href.erase(mark, kInertMark.size());
      }
      inert = inert || startsWithScriptScheme(href);
      push(Kind::Span,
           {{"type", "link"}, {"href", href}, {"inert", inert}, {"content", json::array()}});
      break;
    }
    case MD_SPAN_IMG:
      push(Kind::Image, {{"type", "image"},
                         {"src", attribute(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src)},
                         {"alt", ""}});
      break;
    default:
      push(Kind::SkipSpan, nullptr);
    }
  }

  void leaveSpan(MD_SPANTYPE) {
    if (stack_.size() > 1 && isSpan(stack_.back().kind)) {
      --inlineDepth_;
      pop();
    }
  }

  // The frame text goes to: tight list items and flattened containers get a paragraph.
  Frame& textTarget() {
    Frame& kept = nearestKept();
    if (holdsInlines(kept.kind)) {
      return kept;
    }
    push(Kind::Paragraph, {{"type", "paragraph"}, {"content", json::array()}});
    implicit_ = true;
    return stack_.back();
  }

  void appendText(std::string_view s) {
    if (s.find(kInertMark) != std::string_view::npos) { // a repair md4c did not read as a link
      std::string rest(s);
      for (size_t at = rest.find(kInertMark); at != std::string::npos; at = rest.find(kInertMark)) {
        rest.erase(at, kInertMark.size());
      }
      appendText(rest);
      return;
    }
    Frame& f = textTarget();
    if (f.kind == Kind::Code || f.kind == Kind::InlineCode) {
      f.node["text"].get_ref<std::string&>() += s;
      return;
    }
    if (f.kind == Kind::Image) {
      f.node["alt"].get_ref<std::string&>() += s;
      return;
    }
    json& content = f.node["content"];
    if (!content.empty() && content.back()["type"] == "text") {
      content.back()["text"].get_ref<std::string&>() += s;
    } else {
      content.push_back({{"type", "text"}, {"text", s}});
    }
  }

  void onText(MD_TEXTTYPE type, std::string_view s) {
    switch (type) {
    case MD_TEXT_NULLCHAR:
      appendText("\xEF\xBF\xBD");
      break;
    case MD_TEXT_ENTITY:
      appendText(decodeEntity(s));
      break;
    case MD_TEXT_BR: {
      Frame& f = textTarget();
      if (f.kind == Kind::Code || f.kind == Kind::InlineCode || f.kind == Kind::Image) {
        appendText(" ");
      } else {
        f.node["content"].push_back({{"type", "break"}});
      }
      break;
    }
    case MD_TEXT_SOFTBR: {
      Kind k = textTarget().kind;
      appendText(k == Kind::InlineCode || k == Kind::Image ? " " : "\n");
      break;
    }
    default: // normal text, code, and HTML, which stays text
      appendText(s);
    }
  }
};

// FNV-1a, 64 bits: stable across runs and machines, unlike std::hash.
std::string contentHash(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h = (h ^ c) * 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) {
    out[static_cast<size_t>(i)] = kHex[h & 15];
  }
  return out;
}

// The link the text ends in: the last inline of the last block, when that is a link.
json* trailingLink(json& block) {
  json* n = &block;
  for (int step = 0; step < 4 * (kMaxBlockDepth + kMaxInlineDepth); ++step) {
    if (n->is_object() && n->value("type", "") == "link") {
      return n;
    }
    if (n->is_array()) {
      if (n->empty()) {
        return nullptr;
      }
      n = &n->back();
    } else if (n->contains("content")) {
      n = &(*n)["content"];
    } else if (n->contains("items")) {
      n = &(*n)["items"];
    } else if (n->contains("rows")) {
      n = (*n)["rows"].empty() ? &(*n)["head"] : &(*n)["rows"];
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

// A bare address at the very end of a streaming text may still be growing: its link is inert
// until a space or the end of the answer says it is whole.
void makeGrowingAutolinkInert(json& blocks, std::string_view text) {
  if (blocks.empty() || text.empty() || isSpace(text.back())) {
    return;
  }
  json* link = trailingLink(blocks.back());
  if (link == nullptr || (*link)["content"].size() != 1 ||
      (*link)["content"][0].value("type", "") != "text") {
    return;
  }
  const std::string& shown = (*link)["content"][0]["text"].get_ref<const std::string&>();
  const std::string& href = (*link)["href"].get_ref<const std::string&>();
  bool autolink = href == shown || href == "http://" + shown || href == "mailto:" + shown;
  if (autolink && text.ends_with(shown)) {
    (*link)["inert"] = true;
  }
}

} // namespace

nlohmann::json assistantBlocks(std::string_view text, bool streaming) {
  const std::string valid = text::toValidUtf8(text);
  json blocks = Builder().parse(streaming ? repairStreamingEnd(valid) : valid);
  if (streaming) {
    makeGrowingAutolinkInert(blocks, valid);
  }
  std::vector<std::string> seen;
  for (json& block : blocks) {
    std::string hash = contentHash(block.dump());
    auto repeats = std::count(seen.begin(), seen.end(), hash);
    seen.push_back(hash);
    block["key"] = repeats == 0 ? hash : hash + "-" + std::to_string(repeats + 1);
  }
  return blocks;
}

} // namespace wrendle::client::chat
