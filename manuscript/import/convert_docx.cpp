// DOCX → document.
//
// 1. Open the package (ZipReader with its limits); find word/document.xml.
// 2. Styles: paragraph style id → heading level, from the style's id and name or its outline
//    level.
// 3. Notes: footnotes, endnotes and comments by id → their text.
// 4. Walk the body's direct paragraphs: runs (also inside hyperlinks, insertions, smart tags,
//    content controls and simple fields, whose text would otherwise be lost) become inline
//    nodes; the paragraph becomes a heading or paragraph, then its page or section break.
// 5. Title and plain text from the nodes.
#include "manuscript/import/convert_docx.hpp"

#include "manuscript/common/safe_xml.hpp"
#include "manuscript/common/zip_reader.hpp"

#include <map>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unordered_map>

namespace wrendle::manuscript {
namespace {

using content::Mark;
using content::MarkType;
using content::Node;
using content::NodeType;

constexpr const char* kNoBody = "This DOCX file does not contain a document body.";
constexpr const char* kBadXml = "The DOCX XML could not be parsed.";
constexpr const char* kNoParagraphs = "This DOCX file does not contain readable paragraphs.";

// Outline level 9 is WordprocessingML's "body text": not a heading.
constexpr int kBodyTextOutlineLevel = 9;

using StyleLevels = std::unordered_map<std::string, int>;
using NoteTexts = std::unordered_map<std::string, std::string>;

int clampLevel(int level) {
  return level < 1 ? 1 : level > 6 ? 6 : level;
}

std::string_view valueOf(pugi::xml_node node) {
  return attributeByLocalName(node, "val").value();
}

// w:outlineLvl in a paragraph's or style's properties, as a heading level; 0 when absent.
int outlineHeadingLevel(pugi::xml_node pPr) {
  pugi::xml_node outline = childByLocalName(pPr, "outlineLvl");
  if (!outline) {
    return 0;
  }
  const std::string_view v = valueOf(outline);
  if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  const int level = std::stoi(std::string(v));
  return level >= kBodyTextOutlineLevel ? 0 : clampLevel(level + 1);
}

// The digit after a heading word (a blank allowed between) in the lower-cased id and name.
int levelFromStyleName(const std::string& lowered) {
  static constexpr std::string_view kWords[] = {"heading", "titolo", "titre",
                                                "\xC3\xBC"
                                                "berschrift",
                                                "encabezado"};
  for (std::string_view word : kWords) {
    for (size_t at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + 1)) {
      size_t i = at + word.size();
      if (i < lowered.size() && lowered[i] == ' ') {
        ++i;
      }
      if (i < lowered.size() && lowered[i] >= '0' && lowered[i] <= '9') {
        return clampLevel(lowered[i] - '0');
      }
    }
  }
  return 0;
}

std::string lowerCase(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

StyleLevels readStyles(pugi::xml_node styles) {
  StyleLevels levels;
  for (pugi::xml_node style = styles.first_child(); style; style = style.next_sibling()) {
    if (localName(style) != "style" ||
        std::string_view(attributeByLocalName(style, "type").value()) != "paragraph") {
      continue;
    }
    const std::string id = attributeByLocalName(style, "styleId").value();
    if (id.empty()) {
      continue;
    }
    const std::string name = valueOf(childByLocalName(style, "name")).data();
    int level = levelFromStyleName(lowerCase(id + " " + name));
    if (level == 0) {
      level = outlineHeadingLevel(childByLocalName(style, "pPr"));
    }
    if (level != 0) {
      levels.emplace(id, level);
    }
  }
  return levels;
}

// All text of a note: runs joined, tabs and breaks kept, paragraphs on lines of their own.
void appendNoteText(pugi::xml_node node, std::string& out) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    const std::string_view name = localName(child);
    if (name == "t") {
      out += child.child_value();
    } else if (name == "tab") {
      out += '\t';
    } else if (name == "br" || name == "cr") {
      out += '\n';
    } else if (name == "delText" || name == "instrText") {
      continue;
    } else {
      if (name == "p" && !out.empty()) {
        out += '\n';
      }
      appendNoteText(child, out);
    }
  }
}

// Blanks before a line feed removed, three or more line feeds reduced to two, trimmed.
std::string tidyNoteText(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == '\n') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
        out.pop_back();
      }
      if (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
        continue;
      }
    }
    out += c;
  }
  const size_t first = out.find_first_not_of(" \t\n\r");
  if (first == std::string::npos) {
    return {};
  }
  const size_t last = out.find_last_not_of(" \t\n\r");
  return out.substr(first, last - first + 1);
}

// Footnote and endnote ids -1 and 0 are the separator notes every producer writes; comments
// count from 0, so a comment's id 0 is the author's first comment and is kept.
NoteTexts readNotes(pugi::xml_node root, std::string_view element, bool isComment) {
  NoteTexts notes;
  for (pugi::xml_node note = root.first_child(); note; note = note.next_sibling()) {
    if (localName(note) != element) {
      continue;
    }
    const std::string id = attributeByLocalName(note, "id").value();
    if (id.empty() || (!isComment && (id == "-1" || id == "0"))) {
      continue;
    }
    std::string raw;
    appendNoteText(note, raw);
    std::string text = tidyNoteText(raw);
    if (text.empty()) {
      continue;
    }
    const std::string_view author = attributeByLocalName(note, "author").value();
    if (isComment && !author.empty()) {
      text = std::string(author) + ": " + text;
    }
    notes.emplace(id, std::move(text));
  }
  return notes;
}

bool onOff(pugi::xml_node property) {
  if (!property) {
    return false;
  }
  const std::string_view v = valueOf(property);
  return v != "0" && v != "false" && v != "off" && v != "none";
}

struct NoteKind {
  const char* reference; // element name in a run
  const char* kind;      // id part
  bool commentLabels;    // C1, C2… instead of 1, 2…
};
constexpr NoteKind kNoteKinds[] = {
    {"footnoteReference", "footnote", false},
    {"endnoteReference", "endnote", false},
    {"commentReference", "comment", true},
};

class BodyReader {
public:
  BodyReader(const StyleLevels& styles, const NoteTexts (&notes)[3])
      : styles_(styles), notes_(notes) {}

  std::vector<Node> read(pugi::xml_node body) {
    for (pugi::xml_node p = body.first_child(); p; p = p.next_sibling()) {
      if (p.type() == pugi::node_element && localName(p) == "p") {
        readParagraph(p);
      }
    }
    return std::move(nodes_);
  }

private:
  struct Paragraph {
    std::vector<Node> inlines;
    bool pageBreak = false;
    bool blank = true;
  };

  void readParagraph(pugi::xml_node p) {
    Paragraph para;
    readRuns(p, para);
    const pugi::xml_node pPr = childByLocalName(p, "pPr");
    if (!para.blank) {
      content::joinAdjacentText(para.inlines);
      int level = outlineHeadingLevel(pPr);
      if (level == 0) {
        const auto style = styles_.find(valueOf(childByLocalName(pPr, "pStyle")).data());
        level = style == styles_.end() ? 0 : style->second;
      }
      Node block = content::blockNode(level != 0 ? NodeType::Heading : NodeType::Paragraph,
                                      std::move(para.inlines));
      block.level = level != 0 ? level : 1;
      nodes_.push_back(std::move(block));
    }
    if (para.pageBreak) {
      nodes_.push_back(breakNode(content::BreakKind::Page));
    }
    if (childByLocalName(pPr, "sectPr")) {
      nodes_.push_back(breakNode(content::BreakKind::Section));
    }
  }

  static Node breakNode(content::BreakKind kind) {
    Node n = content::blockNode(NodeType::PageBreak);
    n.kind = kind;
    return n;
  }

  // The paragraph's runs, and the runs of the inline containers that wrap text the author
  // sees (deleted text and field instructions are not seen).
  void readRuns(pugi::xml_node parent, Paragraph& para) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) {
        continue;
      }
      const std::string_view name = localName(child);
      if (name == "r") {
        readRun(child, para);
      } else if (name == "hyperlink" || name == "ins" || name == "smartTag" || name == "sdt" ||
                 name == "sdtContent" || name == "fldSimple" || name == "customXml" ||
                 name == "moveTo") {
        readRuns(child, para);
      }
    }
  }

  void readRun(pugi::xml_node run, Paragraph& para) {
    std::vector<Mark> marks;
    const pugi::xml_node rPr = childByLocalName(run, "rPr");
    if (rPr) {
      if (onOff(childByLocalName(rPr, "b"))) {
        marks.push_back({MarkType::Bold, {}});
      }
      if (onOff(childByLocalName(rPr, "i"))) {
        marks.push_back({MarkType::Italic, {}});
      }
      if (onOff(childByLocalName(rPr, "u"))) {
        marks.push_back({MarkType::Underline, {}});
      }
    }
    for (pugi::xml_node item = run.first_child(); item; item = item.next_sibling()) {
      if (item.type() != pugi::node_element) {
        continue;
      }
      const std::string_view name = localName(item);
      if (name == "t") {
        addText(item.child_value(), marks, para);
      } else if (name == "tab") {
        addText("\t", marks, para);
      } else if (name == "br" || name == "cr") {
        if (std::string_view(attributeByLocalName(item, "type").value()) == "page") {
          para.pageBreak = true;
        } else {
          para.inlines.push_back(content::blockNode(NodeType::HardBreak));
        }
      } else {
        addNoteReference(item, name, para);
      }
    }
  }

  void addText(std::string_view text, const std::vector<Mark>& marks, Paragraph& para) {
    if (text.empty()) {
      return;
    }
    if (para.blank && text.find_first_not_of(" \t\n\r") != std::string_view::npos) {
      para.blank = false;
    }
    para.inlines.push_back(content::textNode(std::string(text), marks));
  }

  void addNoteReference(pugi::xml_node item, std::string_view name, Paragraph& para) {
    for (size_t k = 0; k < std::size(kNoteKinds); ++k) {
      const NoteKind& kind = kNoteKinds[k];
      if (name != kind.reference) {
        continue;
      }
      const std::string id = attributeByLocalName(item, "id").value();
      const auto note = notes_[k].find(id);
      if (note == notes_[k].end()) {
        return;
      }
      auto [label, fresh] = labels_[k].try_emplace(id);
      if (fresh) {
        label->second =
            std::string(kind.commentLabels ? "C" : "") + std::to_string(labels_[k].size());
      }
      Node ref = content::blockNode(NodeType::FootnoteReference);
      ref.id = std::string("docx-") + kind.kind + "-" + id;
      ref.body = note->second;
      ref.label = label->second;
      para.inlines.push_back(std::move(ref));
      para.blank = false; // the note's text counts as the paragraph's text
      return;
    }
  }

  const StyleLevels& styles_;
  const NoteTexts (&notes_)[3];
  std::map<std::string, std::string> labels_[3]; // note id -> label, per kind
  std::vector<Node> nodes_;
};

// Plain text of one node: text, hard breaks as line feeds, a note as " [body]", a page break
// as "\n[Page break]\n".
void appendPlain(const Node& node, std::string& out) {
  switch (node.type) {
  case NodeType::Text:
    out += node.text;
    return;
  case NodeType::HardBreak:
    out += '\n';
    return;
  case NodeType::FootnoteReference:
    out += " [" + node.body + "]";
    return;
  case NodeType::PageBreak:
    out += "\n[Page break]\n";
    return;
  default:
    for (const Node& child : node.content) {
      appendPlain(child, out);
    }
  }
}

std::string trimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(s.substr(first, s.find_last_not_of(" \t\n\r") - first + 1));
}

std::string documentPlainText(const content::Document& doc) {
  std::string out;
  for (const Node& node : doc.content) {
    std::string raw;
    appendPlain(node, raw);
    std::string piece;
    piece.reserve(raw.size());
    for (char c : raw) {
      if (c == '\n') {
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) {
          piece.pop_back();
        }
      }
      piece += c;
    }
    piece = trimBlanks(piece);
    if (piece.empty()) {
      continue;
    }
    if (!out.empty()) {
      out += "\n\n";
    }
    out += piece;
  }
  return out;
}

std::string docxTitle(const content::Document& doc, std::string_view hint) {
  for (const Node& node : doc.content) {
    if (node.type == NodeType::PageBreak || node.type == NodeType::HorizontalRule) {
      continue;
    }
    std::string plain;
    appendPlain(node, plain);
    std::string title = shortenTitle(plain);
    if (!title.empty()) {
      return title;
    }
  }
  return titleFromHint(hint, {".docx"});
}

// An optional part: absent gives an empty root; present but unparsable fails the import.
Result<std::unique_ptr<XmlPart>> optionalPart(ZipReader& zip, std::string_view name) {
  if (!zip.find(name)) {
    return std::unique_ptr<XmlPart>();
  }
  Result<std::string> bytes = zip.read(name);
  if (!bytes.ok()) {
    return fail(std::move(bytes).error());
  }
  Result<std::unique_ptr<XmlPart>> part = parseXml(std::move(*bytes));
  if (!part.ok()) {
    return fail(Error::invalid(kBadXml));
  }
  return part;
}

} // namespace

Result<ImportedDocument> convertDocx(std::string_view titleHint, std::string bytes) {
  Result<ZipReader> opened = ZipReader::open(std::move(bytes));
  if (!opened.ok()) {
    return fail(std::move(opened).error());
  }
  ZipReader& zip = *opened;
  if (!zip.find("word/document.xml")) {
    return fail(Error::invalid(kNoBody));
  }

  static constexpr std::string_view kParts[] = {"word/styles.xml", "word/footnotes.xml",
                                                "word/endnotes.xml", "word/comments.xml",
                                                "word/document.xml"};
  std::unique_ptr<XmlPart> parts[std::size(kParts)];
  for (size_t i = 0; i < std::size(kParts); ++i) {
    Result<std::unique_ptr<XmlPart>> part = optionalPart(zip, kParts[i]);
    if (!part.ok()) {
      return fail(std::move(part).error());
    }
    parts[i] = std::move(*part);
  }
  auto rootOf = [&](size_t i) { return parts[i] ? parts[i]->root() : pugi::xml_node(); };

  const StyleLevels styles = readStyles(rootOf(0));
  const NoteTexts notes[3] = {readNotes(rootOf(1), "footnote", false),
                              readNotes(rootOf(2), "endnote", false),
                              readNotes(rootOf(3), "comment", true)};
  const pugi::xml_node body = childByLocalName(rootOf(4), "body");
  if (!body) {
    return fail(Error::invalid(kNoParagraphs));
  }

  ImportedDocument out;
  out.content = content::blockNode(NodeType::Doc, BodyReader(styles, notes).read(body));
  if (out.content.content.empty()) {
    out.content = content::emptyDocument();
  }
  out.title = docxTitle(out.content, titleHint);
  out.contentText = documentPlainText(out.content);
  return out;
}

} // namespace wrendle::manuscript
