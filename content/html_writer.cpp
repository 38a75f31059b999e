#include "content/html.hpp"

#include <algorithm>

namespace wrendle::content {
namespace {

void escapeText(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else {
      out += c;
    }
  }
}

void attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\xC2' && i + 1 < value.size() && value[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else {
      out += c;
    }
  }
  out += '"';
}

const char* markTag(MarkType t) {
  switch (t) {
  case MarkType::Bold:
    return "strong";
  case MarkType::Italic:
    return "em";
  case MarkType::Strike:
    return "s";
  case MarkType::Code:
    return "code";
  case MarkType::Underline:
    return "u";
  case MarkType::Highlight:
    return "mark";
  case MarkType::Subscript:
    return "sub";
  case MarkType::Superscript:
    return "sup";
  case MarkType::Link:
    return "a";
  }
  return "span";
}

class Writer {
public:
  std::string out;

  void blocks(const std::vector<Node>& content) {
    for (const auto& b : content) {
      block(b);
    }
  }

private:
  size_t footnoteOrdinal_ = 0;

  void alignedOpen(const char* tag, const Node& n) {
    out += '<';
    out += tag;
    if (const char* align = textAlignName(n.textAlign)) {
      attr(out, "style", std::string("text-align: ") + align + ";");
    }
    out += '>';
  }

  void block(const Node& n) {
    switch (n.type) {
    case NodeType::Paragraph:
      alignedOpen("p", n);
      inlines(n.content);
      out += "</p>";
      break;
    case NodeType::Heading: {
      char tag[3] = {'h', static_cast<char>('0' + std::clamp(n.level, 1, 6)), 0};
      alignedOpen(tag, n);
      inlines(n.content);
      out += "</";
      out += tag;
      out += '>';
      break;
    }
    case NodeType::Blockquote:
      out += "<blockquote>";
      blocks(n.content);
      out += "</blockquote>";
      break;
    case NodeType::BulletList:
      out += "<ul>";
      blocks(n.content);
      out += "</ul>";
      break;
    case NodeType::OrderedList:
      out += "<ol";
      if (n.start != 1) {
        attr(out, "start", std::to_string(n.start));
      }
      out += '>';
      blocks(n.content);
      out += "</ol>";
      break;
    case NodeType::ListItem:
      out += "<li>";
      blocks(n.content);
      out += "</li>";
      break;
    case NodeType::CodeBlock:
      out += "<pre><code";
      if (n.language) {
        attr(out, "class", "language-" + *n.language);
      }
      out += '>';
      for (const auto& t : n.content) {
        escapeText(out, t.text);
      }
      out += "</code></pre>";
      break;
    case NodeType::HorizontalRule:
      out += "<hr>";
      break;
    case NodeType::PageBreak: {
      bool section = n.kind == BreakKind::Section;
      out += "<div";
      attr(out, "data-wrendle-page-break", "true");
      attr(out, "data-wrendle-break-kind", section ? "section" : "page");
      attr(out, "data-label", section ? "Section break" : "Page break");
      attr(out, "class", "wrendle-page-break");
      attr(out, "contenteditable", "false");
      out += "></div>";
      break;
    }
    default:
      break;
    }
  }

  // Marks kept open while the following nodes start with the same marks, as the editor's
  // serialiser does.
  void inlines(const std::vector<Node>& content) {
    std::vector<const Mark*> active;
    auto close = [&](size_t keep) {
      while (active.size() > keep) {
        out += "</";
        out += markTag(active.back()->type);
        out += '>';
        active.pop_back();
      }
    };
    for (const auto& n : content) {
      size_t keep = 0;
      while (keep < active.size() && keep < n.marks.size() && *active[keep] == n.marks[keep]) {
        ++keep;
      }
      close(keep);
      for (size_t k = keep; k < n.marks.size(); ++k) {
        const Mark& m = n.marks[k];
        out += '<';
        out += markTag(m.type);
        if (m.type == MarkType::Link) {
          attr(out, "href", m.href);
        }
        out += '>';
        active.push_back(&m);
      }
      switch (n.type) {
      case NodeType::Text:
        escapeText(out, n.text);
        break;
      case NodeType::HardBreak:
        out += "<br>";
        break;
      case NodeType::FootnoteReference: {
        ++footnoteOrdinal_;
        out += "<sup";
        attr(out, "data-wrendle-footnote", "true");
        attr(out, "data-footnote-id", n.id);
        attr(out, "data-footnote-body", n.body);
        attr(out, "data-footnote-label", n.label);
        attr(out, "class", "wrendle-footnote-reference");
        attr(out, "title", n.body.empty() ? std::string_view("Footnote") : n.body);
        out += '>';
        escapeText(out, n.label.empty() ? std::to_string(footnoteOrdinal_) : n.label);
        out += "</sup>";
        break;
      }
      default:
        break;
      }
    }
    close(0);
  }
};

} // namespace

std::string documentToHtml(const Document& doc) {
  Writer w;
  w.blocks(doc.content);
  return std::move(w.out);
}

} // namespace wrendle::content
