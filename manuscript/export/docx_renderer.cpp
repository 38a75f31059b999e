// DOCX (WordprocessingML): headings as the built-in Heading 1-6 styles, character formatting
// as run properties, footnotes as real footnotes, lists through numbering definitions, page
// breaks as page-break runs and section breaks as next-page section boundaries.
//
//   [Content_Types].xml, _rels/.rels, docProps/core.xml (title, author)
//   word/document.xml, word/styles.xml, word/footnotes.xml, word/numbering.xml,
//   word/settings.xml, word/_rels/document.xml.rels (styles, footnotes, links)
#include "manuscript/common/zip_writer.hpp"
#include "manuscript/export/renderers.hpp"

#include <algorithm>
#include <pugixml.hpp>
#include <sstream>

namespace wrendle::manuscript {
namespace {

using content::MarkType;
using content::Node;
using content::NodeType;

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr int kMaxListLevel = 8; // WordprocessingML lists have nine levels, 0 to 8

std::string xmlText(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + std::move(out).str();
}

void setVal(pugi::xml_node node, const char* value) {
  node.append_attribute("w:val") = value;
}

// A page of A4 with one-inch margins, the section properties every section ends with.
void sectionProperties(pugi::xml_node parent) {
  auto sect = parent.append_child("w:sectPr");
  setVal(sect.append_child("w:type"), "nextPage");
  auto size = sect.append_child("w:pgSz");
  size.append_attribute("w:w") = "11906";
  size.append_attribute("w:h") = "16838";
  auto mar = sect.append_child("w:pgMar");
  for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"}) {
    mar.append_attribute(side) = "1440";
  }
  for (const char* side : {"w:header", "w:footer"}) {
    mar.append_attribute(side) = "708";
  }
  mar.append_attribute("w:gutter") = "0";
}

class BodyWriter {
public:
  BodyWriter(pugi::xml_node body, pugi::xml_node footnotes, pugi::xml_node rels,
             pugi::xml_node numbering)
      : body_(body), footnotes_(footnotes), rels_(rels), numbering_(numbering) {}

  void blocks(const Node& node, const std::string& style, int listLevel, int numId) {
    for (const auto& block : node.content) {
      switch (block.type) {
      case NodeType::Paragraph:
        paragraph(block, style, listLevel, numId);
        numId = listLevel >= 0 ? -1 : numId; // only an item's first paragraph has the marker
        break;
      case NodeType::Heading:
        paragraph(block, "Heading" + std::to_string(std::clamp(block.level, 1, 6)), -1, 0);
        break;
      case NodeType::CodeBlock:
        paragraph(block, "Code", -1, 0);
        break;
      case NodeType::Blockquote:
        blocks(block, "Quote", -1, 0);
        break;
      case NodeType::BulletList:
      case NodeType::OrderedList: {
        const int level = std::min(listLevel + 1, kMaxListLevel);
        const int id = newList(block);
        for (const auto& item : block.content) {
          blocks(item, "ListParagraph", level, id);
        }
        break;
      }
      case NodeType::HorizontalRule:
        rule();
        break;
      case NodeType::PageBreak:
        pageBreak(block.kind);
        break;
      default:
        blocks(block, style, listLevel, numId);
        break;
      }
    }
  }

private:
  void paragraph(const Node& block, const std::string& style, int listLevel, int numId) {
    auto p = body_.append_child("w:p");
    auto pPr = p.append_child("w:pPr");
    if (!style.empty()) {
      setVal(pPr.append_child("w:pStyle"), style.c_str());
    }
    if (listLevel >= 0 && numId > 0) {
      auto numPr = pPr.append_child("w:numPr");
      setVal(numPr.append_child("w:ilvl"), std::to_string(listLevel).c_str());
      setVal(numPr.append_child("w:numId"), std::to_string(numId).c_str());
    } else if (listLevel >= 0) {
      auto ind = pPr.append_child("w:ind");
      ind.append_attribute("w:left") = std::to_string(720 * (listLevel + 1)).c_str();
    }
    if (const char* align = jc(block.textAlign)) {
      setVal(pPr.append_child("w:jc"), align);
    }
    if (pPr.first_child().empty()) {
      p.remove_child(pPr);
    }
    inlines(p, block);
  }

  static const char* jc(content::TextAlign align) {
    switch (align) {
    case content::TextAlign::Center:
      return "center";
    case content::TextAlign::Right:
      return "right";
    case content::TextAlign::Justify:
      return "both";
    default:
      return nullptr;
    }
  }

  void inlines(pugi::xml_node p, const Node& block) {
    for (const auto& n : block.content) {
      if (n.type == NodeType::Text) {
        pugi::xml_node parent = p;
        for (const auto& m : n.marks) {
          if (m.type == MarkType::Link) {
            parent = p.append_child("w:hyperlink");
            parent.append_attribute("r:id") = linkRelation(m.href).c_str();
          }
        }
        textRuns(parent, n, block.type == NodeType::CodeBlock);
      } else if (n.type == NodeType::HardBreak) {
        p.append_child("w:r").append_child("w:br");
      } else if (n.type == NodeType::FootnoteReference) {
        auto r = p.append_child("w:r");
        setVal(r.append_child("w:rPr").append_child("w:rStyle"), "FootnoteReference");
        r.append_child("w:footnoteReference").append_attribute("w:id") =
            std::to_string(footnote(n.body)).c_str();
      }
    }
  }

  // One run per line of the text (code blocks keep their line breaks as <w:br/>).
  void textRuns(pugi::xml_node parent, const Node& n, bool keepLines) {
    auto r = parent.append_child("w:r");
    auto rPr = r.append_child("w:rPr");
    for (const auto& m : n.marks) {
      switch (m.type) {
      case MarkType::Bold:
        rPr.append_child("w:b");
        break;
      case MarkType::Italic:
        rPr.append_child("w:i");
        break;
      case MarkType::Strike:
        rPr.append_child("w:strike");
        break;
      case MarkType::Code:
        setVal(rPr.append_child("w:rStyle"), "CodeChar");
        break;
      case MarkType::Underline:
        setVal(rPr.append_child("w:u"), "single");
        break;
      case MarkType::Highlight:
        setVal(rPr.append_child("w:highlight"), "yellow");
        break;
      case MarkType::Subscript:
        setVal(rPr.append_child("w:vertAlign"), "subscript");
        break;
      case MarkType::Superscript:
        setVal(rPr.append_child("w:vertAlign"), "superscript");
        break;
      case MarkType::Link:
        setVal(rPr.append_child("w:rStyle"), "Hyperlink");
        break;
      }
    }
    if (rPr.first_child().empty()) {
      r.remove_child(rPr);
    }
    std::string_view text = n.text;
    for (bool first = true; first || !text.empty(); first = false) {
      std::size_t nl = keepLines ? text.find('\n') : std::string_view::npos;
      if (!first) {
        r.append_child("w:br");
      }
      auto t = r.append_child("w:t");
      t.append_attribute("xml:space") = "preserve";
      t.text() = std::string(text.substr(0, nl)).c_str();
      text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
  }

  int footnote(const std::string& body) {
    const int id = nextFootnote_++;
    auto fn = footnotes_.append_child("w:footnote");
    fn.append_attribute("w:id") = std::to_string(id).c_str();
    auto p = fn.append_child("w:p");
    setVal(p.append_child("w:pPr").append_child("w:pStyle"), "FootnoteText");
    auto ref = p.append_child("w:r");
    setVal(ref.append_child("w:rPr").append_child("w:rStyle"), "FootnoteReference");
    ref.append_child("w:footnoteRef");
    auto r = p.append_child("w:r");
    auto t = r.append_child("w:t");
    t.append_attribute("xml:space") = "preserve";
    t.text() = (" " + body).c_str();
    return id;
  }

  std::string linkRelation(const std::string& href) {
    const std::string id = "rIdLink" + std::to_string(++links_);
    auto rel = rels_.append_child("Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
    rel.append_attribute("Target") = href.c_str();
    rel.append_attribute("TargetMode") = "External";
    return id;
  }

  // A numbering instance of the bullet (1) or decimal (2) definition, restarting at `start`.
  int newList(const Node& list) {
    const int id = ++lists_;
    auto num = numbering_.append_child("w:num");
    num.append_attribute("w:numId") = std::to_string(id).c_str();
    setVal(num.append_child("w:abstractNumId"), list.type == NodeType::BulletList ? "1" : "2");
    if (list.type == NodeType::OrderedList) {
      for (int level = 0; level <= kMaxListLevel; ++level) {
        auto over = num.append_child("w:lvlOverride");
        over.append_attribute("w:ilvl") = std::to_string(level).c_str();
        setVal(over.append_child("w:startOverride"), std::to_string(list.start).c_str());
      }
    }
    return id;
  }

  void rule() {
    auto pPr = body_.append_child("w:p").append_child("w:pPr");
    auto bottom = pPr.append_child("w:pBdr").append_child("w:bottom");
    setVal(bottom, "single");
    bottom.append_attribute("w:sz") = "6";
    bottom.append_attribute("w:space") = "1";
    bottom.append_attribute("w:color") = "auto";
  }

  void pageBreak(content::BreakKind kind) {
    auto p = body_.append_child("w:p");
    if (kind == content::BreakKind::Section) {
      sectionProperties(p.append_child("w:pPr"));
    } else {
      p.append_child("w:r").append_child("w:br").append_attribute("w:type") = "page";
    }
  }

  pugi::xml_node body_, footnotes_, rels_, numbering_;
  int nextFootnote_ = 1;
  int links_ = 0;
  int lists_ = 0;
};

pugi::xml_node wordRoot(pugi::xml_document& doc, const char* name) {
  auto root = doc.append_child(name);
  root.append_attribute("xmlns:w") = kW;
  root.append_attribute("xmlns:r") = kR;
  return root;
}

// Separator footnotes -1 and 0, as Word writes and expects them.
void separators(pugi::xml_node footnotes) {
  for (auto [id, type, run] :
       {std::tuple{"-1", "separator", "w:separator"},
        std::tuple{"0", "continuationSeparator", "w:continuationSeparator"}}) {
    auto fn = footnotes.append_child("w:footnote");
    fn.append_attribute("w:type") = type;
    fn.append_attribute("w:id") = id;
    fn.append_child("w:p").append_child("w:r").append_child(run);
  }
}

// Bullet (1) and decimal (2) list definitions, nine levels each.
void listDefinitions(pugi::xml_node numbering) {
  for (int abstractId : {1, 2}) {
    auto abs = numbering.append_child("w:abstractNum");
    abs.append_attribute("w:abstractNumId") = std::to_string(abstractId).c_str();
    setVal(abs.append_child("w:multiLevelType"), "multilevel");
    for (int level = 0; level <= kMaxListLevel; ++level) {
      auto lvl = abs.append_child("w:lvl");
      lvl.append_attribute("w:ilvl") = std::to_string(level).c_str();
      setVal(lvl.append_child("w:start"), "1");
      setVal(lvl.append_child("w:numFmt"), abstractId == 1 ? "bullet" : "decimal");
      const std::string text = abstractId == 1 ? "\u2022" : "%" + std::to_string(level + 1) + ".";
      setVal(lvl.append_child("w:lvlText"), text.c_str());
      setVal(lvl.append_child("w:lvlJc"), "left");
      auto ind = lvl.append_child("w:pPr").append_child("w:ind");
      ind.append_attribute("w:left") = std::to_string(720 * (level + 1)).c_str();
      ind.append_attribute("w:hanging") = "360";
    }
  }
}

struct StyleRow {
  const char* id;
  const char* name;
  const char* type;
  int sizeHalfPoints; // 0: inherit
  bool bold, italic;
  int spaceBefore, spaceAfter; // twentieths of a point
  int outlineLevel;            // -1: none
  const char* font;            // nullptr: inherit
};

// The styles the body uses; headings follow the manuscript look of the PDF presets.
constexpr StyleRow kStyles[] = {
    {"Normal", "Normal", "paragraph", 24, false, false, 0, 160, -1, nullptr},
    {"Heading1", "heading 1", "paragraph", 36, false, false, 600, 480, 0, nullptr},
    {"Heading2", "heading 2", "paragraph", 28, false, false, 480, 240, 1, nullptr},
    {"Heading3", "heading 3", "paragraph", 25, true, false, 360, 200, 2, nullptr},
    {"Heading4", "heading 4", "paragraph", 24, true, false, 280, 160, 3, nullptr},
    {"Heading5", "heading 5", "paragraph", 22, true, true, 240, 120, 4, nullptr},
    {"Heading6", "heading 6", "paragraph", 20, false, true, 200, 120, 5, nullptr},
    {"Quote", "Quote", "paragraph", 0, false, true, 120, 120, -1, nullptr},
    {"Code", "Code", "paragraph", 20, false, false, 0, 0, -1, "Courier New"},
    {"ListParagraph", "List Paragraph", "paragraph", 0, false, false, 0, 80, -1, nullptr},
    {"FootnoteText", "footnote text", "paragraph", 20, false, false, 0, 0, -1, nullptr},
    {"FootnoteReference", "footnote reference", "character", 0, false, false, 0, 0, -1, nullptr},
    {"CodeChar", "Code Char", "character", 0, false, false, 0, 0, -1, "Courier New"},
    {"Hyperlink", "Hyperlink", "character", 0, false, false, 0, 0, -1, nullptr},
};

std::string stylesXml() {
  pugi::xml_document doc;
  auto styles = wordRoot(doc, "w:styles");
  auto defaults = styles.append_child("w:docDefaults").append_child("w:rPrDefault");
  auto fonts = defaults.append_child("w:rPr").append_child("w:rFonts");
  for (const char* a : {"w:ascii", "w:hAnsi", "w:cs", "w:eastAsia"}) {
    fonts.append_attribute(a) = "Georgia";
  }
  for (const auto& row : kStyles) {
    auto s = styles.append_child("w:style");
    s.append_attribute("w:type") = row.type;
    s.append_attribute("w:styleId") = row.id;
    if (std::string_view(row.id) == "Normal") {
      s.append_attribute("w:default") = "1";
    }
    setVal(s.append_child("w:name"), row.name);
    if (std::string_view(row.type) == "paragraph" && std::string_view(row.id) != "Normal") {
      setVal(s.append_child("w:basedOn"), "Normal");
      setVal(s.append_child("w:next"), "Normal");
    }
    setVal(s.append_child("w:qFormat"), "1");
    if (std::string_view(row.type) == "paragraph") {
      auto pPr = s.append_child("w:pPr");
      if (row.outlineLevel >= 0) {
        pPr.append_child("w:keepNext");
      }
      auto spacing = pPr.append_child("w:spacing");
      spacing.append_attribute("w:before") = std::to_string(row.spaceBefore).c_str();
      spacing.append_attribute("w:after") = std::to_string(row.spaceAfter).c_str();
      if (std::string_view(row.id) == "Quote") {
        auto ind = pPr.append_child("w:ind");
        ind.append_attribute("w:left") = "720";
        ind.append_attribute("w:right") = "720";
      }
      if (row.outlineLevel >= 0) {
        setVal(pPr.append_child("w:outlineLvl"), std::to_string(row.outlineLevel).c_str());
      }
    }
    auto rPr = s.append_child("w:rPr");
    if (row.font != nullptr) {
      auto f = rPr.append_child("w:rFonts");
      f.append_attribute("w:ascii") = row.font;
      f.append_attribute("w:hAnsi") = row.font;
    }
    if (row.bold) {
      rPr.append_child("w:b");
    }
    if (row.italic) {
      rPr.append_child("w:i");
    }
    if (std::string_view(row.id) == "FootnoteReference") {
      setVal(rPr.append_child("w:vertAlign"), "superscript");
    }
    if (std::string_view(row.id) == "Hyperlink") {
      setVal(rPr.append_child("w:color"), "1A3B80");
      setVal(rPr.append_child("w:u"), "single");
    }
    if (row.sizeHalfPoints > 0) {
      setVal(rPr.append_child("w:sz"), std::to_string(row.sizeHalfPoints).c_str());
    }
  }
  return xmlText(doc);
}

std::string settingsXml() {
  pugi::xml_document doc;
  auto settings = wordRoot(doc, "w:settings");
  auto pr = settings.append_child("w:footnotePr");
  pr.append_child("w:footnote").append_attribute("w:id") = "-1";
  pr.append_child("w:footnote").append_attribute("w:id") = "0";
  return xmlText(doc);
}

std::string corePropertiesXml(const Manuscript& manuscript) {
  pugi::xml_document doc;
  auto core = doc.append_child("cp:coreProperties");
  core.append_attribute("xmlns:cp") =
      "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
  core.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
  core.append_child("dc:title").text() = manuscript.title.c_str();
  core.append_child("dc:creator").text() = manuscript.author.c_str();
  core.append_child("dc:language").text() = manuscript.language.c_str();
  return xmlText(doc);
}

std::string
relationshipsXml(std::initializer_list<std::pair<const char*, const char*>> typeAndTarget) {
  pugi::xml_document doc;
  auto rels = doc.append_child("Relationships");
  rels.append_attribute("xmlns") = kRelsNs;
  int n = 0;
  for (const auto& [type, target] : typeAndTarget) {
    auto rel = rels.append_child("Relationship");
    rel.append_attribute("Id") = ("rId" + std::to_string(++n)).c_str();
    rel.append_attribute("Type") = type;
    rel.append_attribute("Target") = target;
  }
  return xmlText(doc);
}

constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>"
    "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

constexpr const char* kRelBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

} // namespace

Result<std::string> renderDocx(const Manuscript& manuscript) {
  pugi::xml_document document, footnotes, rels, numbering;
  auto body = wordRoot(document, "w:document").append_child("w:body");
  auto notesRoot = wordRoot(footnotes, "w:footnotes");
  separators(notesRoot);
  auto numberingRoot = wordRoot(numbering, "w:numbering");
  listDefinitions(numberingRoot);
  auto relsRoot = rels.append_child("Relationships");
  relsRoot.append_attribute("xmlns") = kRelsNs;
  const std::string base = kRelBase;
  for (auto [id, type, target] : {std::tuple{"rId1", "styles", "styles.xml"},
                                  std::tuple{"rId2", "footnotes", "footnotes.xml"},
                                  std::tuple{"rId3", "settings", "settings.xml"},
                                  std::tuple{"rId4", "numbering", "numbering.xml"}}) {
    auto rel = relsRoot.append_child("Relationship");
    rel.append_attribute("Id") = id;
    rel.append_attribute("Type") = (base + type).c_str();
    rel.append_attribute("Target") = target;
  }
  BodyWriter writer(body, notesRoot, relsRoot, numberingRoot);
  for (std::size_t i = 0; i < manuscript.chapters.size(); ++i) {
    if (i > 0) {
      body.append_child("w:p").append_child("w:r").append_child("w:br").append_attribute("w:type") =
          "page"; // every chapter opens a page
    }
    writer.blocks(manuscript.chapters[i].doc, "", -1, 0);
  }
  sectionProperties(body);

  std::vector<ZipItem> items;
  items.push_back({"[Content_Types].xml", kContentTypes, false});
  items.push_back(
      {"_rels/.rels",
       relationshipsXml({{"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                          "officeDocument",
                          "word/document.xml"},
                         {"http://schemas.openxmlformats.org/package/2006/relationships/"
                          "metadata/core-properties",
                          "docProps/core.xml"}}),
       false});
  items.push_back({"docProps/core.xml", corePropertiesXml(manuscript), false});
  items.push_back({"word/document.xml", xmlText(document), false});
  items.push_back({"word/styles.xml", stylesXml(), false});
  items.push_back({"word/settings.xml", settingsXml(), false});
  items.push_back({"word/footnotes.xml", xmlText(footnotes), false});
  items.push_back({"word/numbering.xml", xmlText(numbering), false});
  items.push_back({"word/_rels/document.xml.rels", xmlText(rels), false});
  return writeZip(items);
}

} // namespace wrendle::manuscript
