// HTML → tree, the way the editor's parser reads pasted HTML with our schema's rules.
//
// A small tokenizer (tags, attributes, text, character references; comments, doctypes and the
// content of script and style are skipped) feeds a builder that keeps a stack of open elements,
// each remembering what it opened (a container, a textblock, a mark) so that its end tag — or
// the end tag of an ancestor, as browsers recover — undoes exactly that.
#include "base/text.hpp"
#include "content/html.hpp"

#include <algorithm>
#include <map>

namespace wrendle::content {
namespace {

constexpr size_t kMaxOpenElements = 4 * kMaxDepth; // deeper elements are read as transparent

bool isHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

// A character reference's code point as UTF-8; NUL, surrogates and values past U+10FFFF
// become U+FFFD, as Markdown and HTML readers do.
void appendUtf8(std::string& out, char32_t cp) {
  text::appendUtf8(out, cp == 0 ? U'\uFFFD' : cp);
}

// Decodes character references; unknown names stay as written.
std::string decodeEntities(std::string_view s) {
  static const std::map<std::string_view, std::string_view> kNamed = {{"amp", "&"},
                                                                      {"lt", "<"},
                                                                      {"gt", ">"},
                                                                      {"quot", "\""},
                                                                      {"apos", "'"},
                                                                      {"nbsp", "\xC2\xA0"},
                                                                      {"copy", "\xC2\xA9"},
                                                                      {"mdash", "\xE2\x80\x94"},
                                                                      {"ndash", "\xE2\x80\x93"},
                                                                      {"hellip", "\xE2\x80\xA6"},
                                                                      {"lsquo", "\xE2\x80\x98"},
                                                                      {"rsquo", "\xE2\x80\x99"},
                                                                      {"ldquo", "\xE2\x80\x9C"},
                                                                      {"rdquo", "\xE2\x80\x9D"}};
  if (s.find('&') == std::string_view::npos) {
    return std::string(s);
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    if (!name.empty() && name[0] == '#') {
      bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      char32_t cp = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (size_t k = hex ? 2 : 1; k < name.size() && ok; ++k) {
        char c = name[k];
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        ok = d >= 0;
        cp = std::min<char32_t>(cp * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
      }
      if (ok) {
        appendUtf8(out, cp);
        i = semi;
        continue;
      }
    } else if (auto it = kNamed.find(name); it != kNamed.end()) {
      out += it->second;
      i = semi;
      continue;
    }
    out += '&';
  }
  return out;
}

struct Tag {
  std::string name; // lower case
  std::map<std::string, std::string> attrs;
  bool closing = false;
  bool selfClosing = false;

  const std::string* get(const char* key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? nullptr : &it->second;
  }
};

// What an open element did, so its end can undo it.
enum class Action { None, Container, Textblock, Code, Mark, Skip };

struct OpenElement {
  std::string name;
  Action action = Action::None;
  MarkType mark = MarkType::Bold;
};

class Builder {
public:
  Builder() { stack_.push_back(blockNode(NodeType::Doc)); }

  void text(std::string_view raw) {
    if (skipDepth_ > 0) {
      return;
    }
    std::string s = decodeEntities(raw);
    if (inCode_) {
      code_ += s;
      return;
    }
    // Collapse white space as the editor's parser does outside <pre>.
    std::string collapsed;
    collapsed.reserve(s.size());
    for (char c : s) {
      if (isHtmlSpace(c)) {
        if (collapsed.empty() || collapsed.back() != ' ') {
          collapsed += ' ';
        }
      } else {
        collapsed += c;
      }
    }
    if (!block_) {
      if (collapsed.find_first_not_of(' ') == std::string::npos) {
        return; // white space between blocks
      }
      openTextblock(NodeType::Paragraph, true);
    }
    bool atStart =
        block_->content.empty() ||
        (block_->content.back().type == NodeType::Text && !block_->content.back().text.empty() &&
         block_->content.back().text.back() == ' ') ||
        block_->content.back().type == NodeType::HardBreak;
    if (atStart && !collapsed.empty() && collapsed.front() == ' ') {
      collapsed.erase(0, 1);
    }
    if (collapsed.empty()) {
      return;
    }
    block_->content.push_back(textNode(std::move(collapsed), currentMarks()));
  }

  void tag(const Tag& t) {
    if (t.closing) {
      closeTag(t.name);
      return;
    }
    static const char* const kVoid[] = {"br",  "hr",  "img",  "input", "meta",  "link",
                                        "wbr", "col", "area", "base",  "source"};
    bool isVoid = std::find_if(std::begin(kVoid), std::end(kVoid),
                               [&](const char* v) { return t.name == v; }) != std::end(kVoid);
    if (skipDepth_ > 0) {
      if (!isVoid && !t.selfClosing) {
        open_.push_back({t.name, Action::Skip, MarkType::Bold});
        ++skipDepth_;
      }
      return;
    }
    if (isVoid) {
      voidElement(t);
      return;
    }
    OpenElement el{t.name, Action::None, MarkType::Bold};
    if (open_.size() < kMaxOpenElements) {
      el = openElement(t);
    }
    if (t.selfClosing) {
      undo(el);
      return;
    }
    open_.push_back(std::move(el));
  }

  Document finish() {
    while (!open_.empty()) {
      undo(open_.back());
      open_.pop_back();
    }
    closeTextblock();
    while (stack_.size() > 1) {
      popContainer();
    }
    Document doc = std::move(stack_.front());
    if (doc.content.empty()) {
      doc.content.push_back(blockNode(NodeType::Paragraph));
    }
    return doc;
  }

private:
  std::vector<Node> stack_; // open containers
  std::vector<OpenElement> open_;
  std::optional<Node> block_; // open textblock
  bool implicitBlock_ = false;
  bool inCode_ = false;
  std::string code_;
  int skipDepth_ = 0;
  int marks_[kMarkTypeCount] = {};
  std::vector<std::string> hrefs_;

  std::vector<Mark> currentMarks() const {
    std::vector<Mark> marks;
    for (int t = 0; t < kMarkTypeCount; ++t) {
      if (marks_[t] > 0) {
        marks.push_back({static_cast<MarkType>(t),
                         t == static_cast<int>(MarkType::Link) ? hrefs_.back() : std::string()});
      }
    }
    return marks;
  }

  NodeType topType() const { return stack_.back().type; }

  void popContainer() {
    closeTextblock();
    Node n = std::move(stack_.back());
    stack_.pop_back();
    if (n.content.empty()) {
      n.content.push_back(n.type == NodeType::BulletList || n.type == NodeType::OrderedList
                              ? blockNode(NodeType::ListItem, {blockNode(NodeType::Paragraph)})
                              : blockNode(NodeType::Paragraph));
    }
    stack_.back().content.push_back(std::move(n));
  }

  // Blocks may not sit directly in a list: they get a list item of their own.
  void prepareForBlock() {
    closeTextblock();
    if (topType() == NodeType::BulletList || topType() == NodeType::OrderedList) {
      stack_.push_back(blockNode(NodeType::ListItem));
    }
  }

  void appendBlock(Node n) {
    prepareForBlock();
    stack_.back().content.push_back(std::move(n));
  }

  void openTextblock(NodeType type, bool implicit) {
    prepareForBlock();
    block_ = blockNode(type);
    implicitBlock_ = implicit;
  }

  void closeTextblock() {
    if (!block_) {
      return;
    }
    auto& content = block_->content;
    // Trailing white space of a block is dropped.
    while (!content.empty() && content.back().type == NodeType::Text) {
      std::string& t = content.back().text;
      while (!t.empty() && t.back() == ' ') {
        t.pop_back();
      }
      if (!t.empty()) {
        break;
      }
      content.pop_back();
    }
    joinAdjacentText(content);
    stack_.back().content.push_back(std::move(*block_));
    block_.reset();
  }

  static std::optional<TextAlign> alignOf(const Tag& t) {
    const std::string* style = t.get("style");
    if (!style) {
      return std::nullopt;
    }
    std::string s = lower(*style);
    size_t at = s.find("text-align");
    if (at == std::string::npos) {
      return std::nullopt;
    }
    size_t colon = s.find(':', at);
    if (colon == std::string::npos) {
      return std::nullopt;
    }
    size_t b = s.find_first_not_of(" \t", colon + 1);
    size_t e = s.find_first_of("; \t", b);
    return b == std::string::npos
               ? std::nullopt
               : textAlignFromName(s.substr(b, e == std::string::npos ? e : e - b));
  }

  void voidElement(const Tag& t) {
    if (t.name == "br") {
      if (inCode_) {
        code_ += '\n';
        return;
      }
      if (!block_) {
        openTextblock(NodeType::Paragraph, true);
      }
      block_->content.push_back(blockNode(NodeType::HardBreak));
    } else if (t.name == "hr") {
      appendBlock(blockNode(NodeType::HorizontalRule));
    }
  }

  OpenElement openElement(const Tag& t) {
    OpenElement el{t.name, Action::None, MarkType::Bold};
    const std::string& n = t.name;
    if (inCode_) {
      // Everything inside <pre> is text; <code class="language-X"> names the language.
      const std::string* cls = n == "code" ? t.get("class") : nullptr;
      if (cls && cls->rfind("language-", 0) == 0 && block_) {
        block_->language = cls->substr(9, cls->find(' ') == std::string::npos ? std::string::npos
                                                                              : cls->find(' ') - 9);
      }
      return el;
    }
    if (n == "script" || n == "style" || n == "head" || n == "title" || n == "template") {
      el.action = Action::Skip;
      ++skipDepth_;
    } else if (n == "p" || (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6')) {
      openTextblock(n == "p" ? NodeType::Paragraph : NodeType::Heading, false);
      if (n != "p") {
        block_->level = n[1] - '0';
      }
      block_->textAlign = alignOf(t).value_or(TextAlign::None);
      el.action = Action::Textblock;
    } else if (n == "blockquote" || n == "ul" || n == "ol" ||
               (n == "li" &&
                (topType() == NodeType::BulletList || topType() == NodeType::OrderedList))) {
      closeTextblock();
      if (stack_.size() >= static_cast<size_t>(kMaxDepth - 4)) {
        return el; // too deep: transparent
      }
      if (n != "li") {
        prepareForBlock();
      }
      Node c = blockNode(n == "blockquote" ? NodeType::Blockquote
                         : n == "ul"       ? NodeType::BulletList
                         : n == "ol"       ? NodeType::OrderedList
                                           : NodeType::ListItem);
      if (n == "ol") {
        if (const std::string* start = t.get("start")) {
          char* end = nullptr;
          long long v = std::strtoll(start->c_str(), &end, 10);
          c.start = end != start->c_str() ? v : 1;
        }
      }
      stack_.push_back(std::move(c));
      el.action = Action::Container;
    } else if (n == "pre") {
      openTextblock(NodeType::CodeBlock, false);
      inCode_ = true;
      code_.clear();
      el.action = Action::Code;
    } else if (n == "div" && t.get("data-wrendle-page-break")) {
      Node b = blockNode(NodeType::PageBreak);
      const std::string* kind = t.get("data-wrendle-break-kind");
      b.kind = kind && *kind == "section" ? BreakKind::Section : BreakKind::Page;
      appendBlock(std::move(b));
      el.action = Action::Skip;
      ++skipDepth_;
    } else if (n == "sup" && t.get("data-wrendle-footnote")) {
      if (!block_) {
        openTextblock(NodeType::Paragraph, true);
      }
      Node f = blockNode(NodeType::FootnoteReference);
      auto str = [&](const char* k) {
        const std::string* v = t.get(k);
        return v ? *v : std::string();
      };
      f.id = str("data-footnote-id");
      f.body = str("data-footnote-body");
      f.label = str("data-footnote-label");
      block_->content.push_back(std::move(f));
      el.action = Action::Skip;
      ++skipDepth_;
    } else if (auto mark = markOf(t)) {
      el.action = Action::Mark;
      el.mark = *mark;
      ++marks_[static_cast<int>(*mark)];
      if (*mark == MarkType::Link) {
        hrefs_.push_back(*t.get("href"));
      }
    } else if (n == "div" || n == "section" || n == "article" || n == "li" || n == "dd" ||
               n == "dt" || n == "figure" || n == "table" || n == "tr") {
      closeTextblock(); // block-level wrappers end the running paragraph
    }
    return el;
  }

  static std::optional<MarkType> markOf(const Tag& t) {
    const std::string& n = t.name;
    if (n == "strong" || n == "b")
      return MarkType::Bold;
    if (n == "em" || n == "i")
      return MarkType::Italic;
    if (n == "s" || n == "del" || n == "strike")
      return MarkType::Strike;
    if (n == "code")
      return MarkType::Code;
    if (n == "u")
      return MarkType::Underline;
    if (n == "mark")
      return MarkType::Highlight;
    if (n == "sub")
      return MarkType::Subscript;
    if (n == "sup")
      return MarkType::Superscript;
    if (n == "a" && t.get("href"))
      return MarkType::Link;
    return std::nullopt;
  }

  void undo(const OpenElement& el) {
    switch (el.action) {
    case Action::Container:
      if (stack_.size() > 1) {
        // Items a list opened for stray blocks close with it.
        while (stack_.size() > 2 && stack_.back().type == NodeType::ListItem && el.name != "li") {
          popContainer();
        }
        popContainer();
      }
      break;
    case Action::Textblock:
      closeTextblock();
      break;
    case Action::Code:
      inCode_ = false;
      if (block_) {
        if (!code_.empty() && code_.back() == '\n') {
          code_.pop_back();
        }
        if (!code_.empty()) {
          block_->content.push_back(textNode(std::move(code_)));
        }
        code_.clear();
        stack_.back().content.push_back(std::move(*block_));
        block_.reset();
      }
      break;
    case Action::Mark:
      --marks_[static_cast<int>(el.mark)];
      if (el.mark == MarkType::Link && !hrefs_.empty()) {
        hrefs_.pop_back();
      }
      break;
    case Action::Skip:
      --skipDepth_;
      break;
    case Action::None:
      if (el.name == "div" || el.name == "li" || el.name == "section" || el.name == "article") {
        closeTextblock();
      }
      break;
    }
  }

  void closeTag(const std::string& name) {
    auto it = std::find_if(open_.rbegin(), open_.rend(),
                           [&](const OpenElement& e) { return e.name == name; });
    if (it == open_.rend()) {
      return; // a stray end tag
    }
    size_t keep = static_cast<size_t>(open_.rend() - it) - 1;
    while (open_.size() > keep) {
      undo(open_.back());
      open_.pop_back();
    }
  }
};

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

} // namespace

Document htmlToDocument(std::string_view htmlText) {
  std::string valid = wrendle::text::toValidUtf8(htmlText);
  std::string_view html = valid;
  Builder b;
  size_t i = 0;
  size_t textStart = 0;
  auto flushText = [&](size_t end) {
    if (end > textStart) {
      b.text(html.substr(textStart, end - textStart));
    }
  };
  while (i < html.size()) {
    if (html[i] != '<') {
      ++i;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      flushText(i);
      size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      textStart = i;
      continue;
    }
    if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
      flushText(i);
      size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      textStart = i;
      continue;
    }
    bool closing = i + 1 < html.size() && html[i + 1] == '/';
    size_t p = i + (closing ? 2 : 1);
    size_t nameStart = p;
    while (p < html.size() && isNameChar(html[p])) {
      ++p;
    }
    if (p == nameStart || !((html[nameStart] >= 'a' && html[nameStart] <= 'z') ||
                            (html[nameStart] >= 'A' && html[nameStart] <= 'Z'))) {
      ++i; // a lone '<' is text
      continue;
    }
    flushText(i);
    Tag tag;
    tag.name = lower(html.substr(nameStart, p - nameStart));
    tag.closing = closing;
    // Attributes.
    while (p < html.size() && html[p] != '>') {
      if (isHtmlSpace(html[p])) {
        ++p;
        continue;
      }
      if (html[p] == '/') {
        tag.selfClosing = p + 1 < html.size() && html[p + 1] == '>';
        ++p;
        continue;
      }
      size_t a = p;
      while (p < html.size() && !isHtmlSpace(html[p]) && html[p] != '=' && html[p] != '>' &&
             html[p] != '/') {
        ++p;
      }
      std::string name = lower(html.substr(a, p - a));
      std::string value;
      while (p < html.size() && isHtmlSpace(html[p])) {
        ++p;
      }
      if (p < html.size() && html[p] == '=') {
        ++p;
        while (p < html.size() && isHtmlSpace(html[p])) {
          ++p;
        }
        if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
          char q = html[p++];
          size_t e = html.find(q, p);
          if (e == std::string_view::npos) {
            e = html.size();
          }
          value = decodeEntities(html.substr(p, e - p));
          p = e < html.size() ? e + 1 : e;
        } else {
          size_t v = p;
          while (p < html.size() && !isHtmlSpace(html[p]) && html[p] != '>') {
            ++p;
          }
          value = decodeEntities(html.substr(v, p - v));
        }
      }
      if (!name.empty() && !tag.attrs.count(name)) {
        tag.attrs.emplace(std::move(name), std::move(value));
      }
    }
    i = p < html.size() ? p + 1 : p;
    textStart = i;
    if (!closing && (tag.name == "script" || tag.name == "style")) {
      std::string endTag = "</" + tag.name;
      size_t end = html.size();
      for (size_t k = i; k + endTag.size() <= html.size(); ++k) {
        if (html[k] == '<' && lower(html.substr(k, endTag.size())) == endTag) {
          end = k;
          break;
        }
      }
      size_t gt = html.find('>', end);
      i = gt == std::string_view::npos ? html.size() : gt + 1;
      textStart = i;
      continue;
    }
    b.tag(tag);
  }
  flushText(html.size());
  return b.finish();
}

} // namespace wrendle::content
