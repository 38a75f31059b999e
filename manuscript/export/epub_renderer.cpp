// EPUB 3: the container, one XHTML file per chapter, a navigation document, a plain cover drawn
// as SVG from the title and author, and a small style sheet. Footnotes are EPUB footnote asides
// at the end of their chapter, referenced by noteref links.
//
//   mimetype                    stored, first
//   META-INF/container.xml      -> OEBPS/content.opf
//   OEBPS/content.opf           metadata, manifest, spine (cover, chapters)
//   OEBPS/nav.xhtml             table of contents
//   OEBPS/cover.xhtml, cover.svg
//   OEBPS/style.css
//   OEBPS/chapter-N.xhtml       N from 1
#include "manuscript/common/zip_writer.hpp"
#include "manuscript/export/renderers.hpp"

#include <algorithm>
#include <chrono>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <sstream>

namespace wrendle::manuscript {
namespace {

using content::MarkType;
using content::Node;
using content::NodeType;

constexpr const char* kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr const char* kEpubNs = "http://www.idpf.org/2007/ops";
// Characters per line of the cover's title; longer titles wrap onto more lines.
constexpr std::size_t kCoverLineChars = 18;

constexpr const char* kStyleSheet =
    "body { font-family: Georgia, \"Times New Roman\", Times, serif; line-height: 1.45; }\n"
    "p { margin: 0; text-indent: 1.3em; }\n"
    "h1 + p, h2 + p, h3 + p, h4 + p, h5 + p, h6 + p, hr + p, .page-break + p { text-indent: 0; }\n"
    "h1, h2 { text-align: center; margin: 2em 0 1.5em; font-weight: normal; }\n"
    "hr.section-break { border: none; margin: 1.5em 0; text-align: center; }\n"
    "hr.section-break::after { content: \"* * *\"; }\n"
    ".page-break { page-break-after: always; break-after: page; }\n"
    "aside.footnote { font-size: 0.9em; margin-top: 1em; }\n"
    "aside.footnote p { text-indent: 0; }\n"
    "pre { white-space: pre-wrap; font-size: 0.9em; }\n"
    "body.cover { margin: 0; text-align: center; }\n"
    "body.cover img { height: 100%; max-width: 100%; }\n";

std::string xmlText(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + std::move(out).str();
}

std::string newUuid() {
  std::random_device rd;
  std::uniform_int_distribution<int> hex(0, 15);
  std::string id;
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) {
      id += '-';
    }
    int v = hex(rd);
    if (i == 12) {
      v = 4; // version 4
    } else if (i == 16) {
      v = 8 | (v & 3); // RFC 4122 variant
    }
    id += digits[v];
  }
  return id;
}

std::string modifiedNow() {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// An XHTML page with the EPUB namespace, a title and the style sheet; answers its body.
pugi::xml_node startPage(pugi::xml_document& doc, const std::string& title,
                         const std::string& language) {
  auto html = doc.append_child("html");
  html.append_attribute("xmlns") = kXhtmlNs;
  html.append_attribute("xmlns:epub") = kEpubNs;
  html.append_attribute("xml:lang") = language.c_str();
  html.append_attribute("lang") = language.c_str();
  auto head = html.append_child("head");
  head.append_child("meta").append_attribute("charset") = "utf-8";
  head.append_child("title").text() = title.empty() ? "Untitled" : title.c_str();
  auto link = head.append_child("link");
  link.append_attribute("rel") = "stylesheet";
  link.append_attribute("type") = "text/css";
  link.append_attribute("href") = "style.css";
  return html.append_child("body");
}

class ChapterWriter {
public:
  explicit ChapterWriter(pugi::xml_node section) : section_(section) {}

  void blocks(pugi::xml_node parent, const Node& node) {
    for (const auto& block : node.content) {
      switch (block.type) {
      case NodeType::Paragraph:
        inlines(aligned(parent.append_child("p"), block), block);
        break;
      case NodeType::Heading: {
        const std::string tag = "h" + std::to_string(std::clamp(block.level, 1, 6));
        inlines(aligned(parent.append_child(tag.c_str()), block), block);
        break;
      }
      case NodeType::CodeBlock: {
        auto code = parent.append_child("pre").append_child("code");
        inlines(code, block);
        break;
      }
      case NodeType::Blockquote:
        blocks(parent.append_child("blockquote"), block);
        break;
      case NodeType::BulletList:
        blocks(parent.append_child("ul"), block);
        break;
      case NodeType::OrderedList: {
        auto ol = parent.append_child("ol");
        if (block.start != 1) {
          ol.append_attribute("start") = std::to_string(block.start).c_str();
        }
        blocks(ol, block);
        break;
      }
      case NodeType::ListItem:
        blocks(parent.append_child("li"), block);
        break;
      case NodeType::HorizontalRule:
        parent.append_child("hr");
        break;
      case NodeType::PageBreak:
        if (block.kind == content::BreakKind::Section) {
          parent.append_child("hr").append_attribute("class") = "section-break";
        } else {
          parent.append_child("div").append_attribute("class") = "page-break";
        }
        break;
      default:
        blocks(parent, block);
        break;
      }
    }
  }

  // The chapter's footnotes, each once, after its text.
  void footnotes() {
    for (const auto& [label, body] : notes_) {
      auto aside = section_.append_child("aside");
      aside.append_attribute("epub:type") = "footnote";
      aside.append_attribute("class") = "footnote";
      aside.append_attribute("id") = ("fn-" + label).c_str();
      auto p = aside.append_child("p");
      auto back = p.append_child("a");
      back.append_attribute("href") = ("#fnref-" + label).c_str();
      back.text() = label.c_str();
      p.append_child(pugi::node_pcdata).set_value((" " + body).c_str());
    }
  }

private:
  static pugi::xml_node aligned(pugi::xml_node el, const Node& block) {
    if (const char* align = content::textAlignName(block.textAlign);
        align != nullptr && block.textAlign != content::TextAlign::Left) {
      el.append_attribute("style") = (std::string("text-align: ") + align).c_str();
    }
    return el;
  }

  void inlines(pugi::xml_node parent, const Node& block) {
    for (const auto& n : block.content) {
      if (n.type == NodeType::Text) {
        pugi::xml_node at = parent;
        for (const auto& m : n.marks) {
          at = markElement(at, m);
        }
        at.append_child(pugi::node_pcdata).set_value(n.text.c_str());
      } else if (n.type == NodeType::HardBreak) {
        parent.append_child("br");
      } else if (n.type == NodeType::FootnoteReference) {
        auto a = parent.append_child("sup").append_child("a");
        a.append_attribute("epub:type") = "noteref";
        a.append_attribute("href") = ("#fn-" + n.label).c_str();
        if (notesSeen_.insert(n.label).second) {
          a.append_attribute("id") = ("fnref-" + n.label).c_str();
          notes_.emplace_back(n.label, n.body);
        }
        a.text() = n.label.c_str();
      }
    }
  }

  static pugi::xml_node markElement(pugi::xml_node at, const content::Mark& m) {
    switch (m.type) {
    case MarkType::Bold:
      return at.append_child("strong");
    case MarkType::Italic:
      return at.append_child("em");
    case MarkType::Strike:
      return at.append_child("s");
    case MarkType::Code:
      return at.append_child("code");
    case MarkType::Underline:
      return at.append_child("u");
    case MarkType::Highlight:
      return at.append_child("mark");
    case MarkType::Subscript:
      return at.append_child("sub");
    case MarkType::Superscript:
      return at.append_child("sup");
    case MarkType::Link: {
      auto a = at.append_child("a");
      a.append_attribute("href") = m.href.c_str();
      return a;
    }
    }
    return at;
  }

  pugi::xml_node section_;
  std::vector<std::pair<std::string, std::string>> notes_;
  std::set<std::string> notesSeen_;
};

std::string chapterXhtml(const Manuscript& manuscript, std::size_t index) {
  pugi::xml_document doc;
  const Chapter& chapter = manuscript.chapters[index];
  auto body = startPage(doc, chapter.title, manuscript.language);
  auto section = body.append_child("section");
  section.append_attribute("epub:type") = "chapter";
  section.append_attribute("id") = ("chapter-" + std::to_string(index + 1)).c_str();
  ChapterWriter writer(section);
  writer.blocks(section, chapter.doc);
  writer.footnotes();
  return xmlText(doc);
}

std::string navXhtml(const Manuscript& manuscript) {
  pugi::xml_document doc;
  auto body = startPage(doc, manuscript.title, manuscript.language);
  auto nav = body.append_child("nav");
  nav.append_attribute("epub:type") = "toc";
  nav.append_attribute("id") = "toc";
  nav.append_child("h1").text() = "Contents";
  auto ol = nav.append_child("ol");
  for (std::size_t i = 0; i < manuscript.chapters.size(); ++i) {
    auto a = ol.append_child("li").append_child("a");
    a.append_attribute("href") = ("chapter-" + std::to_string(i + 1) + ".xhtml").c_str();
    const std::string& title = manuscript.chapters[i].title;
    a.text() = title.empty() ? ("Chapter " + std::to_string(i + 1)).c_str() : title.c_str();
  }
  return xmlText(doc);
}

std::vector<std::string> wrapWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (!lines.empty() && lines.back().size() + 1 + word.size() <= width) {
      lines.back() += " " + word;
    } else {
      lines.push_back(word);
    }
  }
  return lines;
}

// A plain cover: a dark page, the title large in the upper half, the author below a rule.
std::string coverSvg(const Manuscript& manuscript) {
  pugi::xml_document doc;
  auto svg = doc.append_child("svg");
  svg.append_attribute("xmlns") = "http://www.w3.org/2000/svg";
  svg.append_attribute("version") = "1.1";
  svg.append_attribute("viewBox") = "0 0 1600 2400";
  svg.append_attribute("width") = "1600";
  svg.append_attribute("height") = "2400";
  auto bg = svg.append_child("rect");
  bg.append_attribute("width") = "1600";
  bg.append_attribute("height") = "2400";
  bg.append_attribute("fill") = "#22303c";
  auto text = [&](const std::string& s, int y, int size, const char* colour) {
    auto t = svg.append_child("text");
    t.append_attribute("x") = "800";
    t.append_attribute("y") = std::to_string(y).c_str();
    t.append_attribute("text-anchor") = "middle";
    t.append_attribute("font-family") = "Georgia, serif";
    t.append_attribute("font-size") = std::to_string(size).c_str();
    t.append_attribute("fill") = colour;
    t.text() = s.c_str();
  };
  const auto lines =
      wrapWords(manuscript.title.empty() ? "Untitled" : manuscript.title, kCoverLineChars);
  int y = 900 - static_cast<int>(lines.size()) * 70;
  for (const auto& line : lines) {
    text(line, y, 120, "#f4efe6");
    y += 150;
  }
  auto rule = svg.append_child("rect");
  rule.append_attribute("x") = "700";
  rule.append_attribute("y") = std::to_string(y).c_str();
  rule.append_attribute("width") = "200";
  rule.append_attribute("height") = "4";
  rule.append_attribute("fill") = "#c9a96e";
  if (!manuscript.author.empty()) {
    text(manuscript.author, y + 160, 72, "#e0d8c8");
  }
  return xmlText(doc);
}

std::string coverXhtml(const Manuscript& manuscript) {
  pugi::xml_document doc;
  auto body = startPage(doc, manuscript.title, manuscript.language);
  body.append_attribute("class") = "cover";
  auto img = body.append_child("div").append_child("img");
  img.append_attribute("src") = "cover.svg";
  img.append_attribute("alt") =
      (manuscript.title.empty() ? std::string("Untitled") : manuscript.title).c_str();
  return xmlText(doc);
}

std::string packageDocument(const Manuscript& manuscript) {
  pugi::xml_document doc;
  auto pkg = doc.append_child("package");
  pkg.append_attribute("xmlns") = "http://www.idpf.org/2007/opf";
  pkg.append_attribute("version") = "3.0";
  pkg.append_attribute("unique-identifier") = "book-id";
  pkg.append_attribute("xml:lang") = manuscript.language.c_str();
  auto meta = pkg.append_child("metadata");
  meta.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
  auto id = meta.append_child("dc:identifier");
  id.append_attribute("id") = "book-id";
  id.text() = ("urn:uuid:" + newUuid()).c_str();
  meta.append_child("dc:title").text() =
      manuscript.title.empty() ? "Untitled" : manuscript.title.c_str();
  if (!manuscript.author.empty()) {
    meta.append_child("dc:creator").text() = manuscript.author.c_str();
  }
  meta.append_child("dc:language").text() = manuscript.language.c_str();
  auto modified = meta.append_child("meta");
  modified.append_attribute("property") = "dcterms:modified";
  modified.text() = modifiedNow().c_str();
  auto cover = meta.append_child("meta");
  cover.append_attribute("name") = "cover";
  cover.append_attribute("content") = "cover-image";

  auto manifest = pkg.append_child("manifest");
  auto item = [&](const std::string& itemId, const std::string& href, const char* type,
                  const char* properties) {
    auto it = manifest.append_child("item");
    it.append_attribute("id") = itemId.c_str();
    it.append_attribute("href") = href.c_str();
    it.append_attribute("media-type") = type;
    if (properties != nullptr) {
      it.append_attribute("properties") = properties;
    }
  };
  item("nav", "nav.xhtml", "application/xhtml+xml", "nav");
  item("cover-image", "cover.svg", "image/svg+xml", "cover-image");
  item("cover", "cover.xhtml", "application/xhtml+xml", nullptr);
  item("style", "style.css", "text/css", nullptr);
  auto spine = pkg.append_child("spine");
  spine.append_child("itemref").append_attribute("idref") = "cover";
  for (std::size_t i = 0; i < manuscript.chapters.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    item("chapter-" + n, "chapter-" + n + ".xhtml", "application/xhtml+xml", nullptr);
    spine.append_child("itemref").append_attribute("idref") = ("chapter-" + n).c_str();
  }
  return xmlText(doc);
}

constexpr const char* kContainerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";

} // namespace

Result<std::string> renderEpub(const Manuscript& manuscript) {
  std::vector<ZipItem> items;
  items.push_back({"mimetype", "application/epub+zip", true});
  items.push_back({"META-INF/container.xml", kContainerXml, false});
  items.push_back({"OEBPS/content.opf", packageDocument(manuscript), false});
  items.push_back({"OEBPS/nav.xhtml", navXhtml(manuscript), false});
  items.push_back({"OEBPS/cover.xhtml", coverXhtml(manuscript), false});
  items.push_back({"OEBPS/cover.svg", coverSvg(manuscript), false});
  items.push_back({"OEBPS/style.css", kStyleSheet, false});
  for (std::size_t i = 0; i < manuscript.chapters.size(); ++i) {
    items.push_back(
        {"OEBPS/chapter-" + std::to_string(i + 1) + ".xhtml", chapterXhtml(manuscript, i), false});
  }
  return writeZip(items);
}

} // namespace wrendle::manuscript
