#include "manuscript/export/read_back.hpp"

#include "manuscript/common/safe_xml.hpp"
#include "manuscript/common/zip_reader.hpp"
#include "manuscript/export/manuscript.hpp"

#include <map>
#include <memory>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace wrendle::manuscript {
namespace {

using content::NodeType;

Result<std::unique_ptr<XmlPart>> readPart(ZipReader& zip, std::string_view name,
                                          std::string_view format) {
  auto bytes = zip.read(name);
  if (!bytes.ok()) {
    return Error::invalid("This " + std::string(format) + " file has no " + std::string(name) +
                          ".");
  }
  return parseXml(std::move(bytes).value());
}

// --- DOCX ---------------------------------------------------------------------------------

struct DocxText {
  std::string text;
  std::vector<std::string> footnoteIds;
};

void docxRunText(pugi::xml_node node, DocxText& out) {
  for (auto child : node.children()) {
    const auto name = localName(child);
    if (name == "t") {
      out.text += child.text().get();
    } else if (name == "tab" || name == "br" || name == "cr") {
      out.text += ' ';
    } else if (name == "footnoteReference") {
      out.footnoteIds.emplace_back(attributeByLocalName(child, "id").value());
    } else if (name != "pPr" && name != "rPr" && name != "instrText" && name != "delText") {
      docxRunText(child, out);
    }
  }
}

void docxParagraphs(pugi::xml_node node, std::vector<DocxText>& out) {
  for (auto child : node.children()) {
    if (localName(child) == "p") {
      DocxText p;
      docxRunText(child, p);
      out.push_back(std::move(p));
    } else if (child.type() == pugi::node_element) {
      docxParagraphs(child, out);
    }
  }
}

// --- EPUB ---------------------------------------------------------------------------------

std::string directoryOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
}

// Joins a relative href to the folder of the file it appears in ("a/b/" + "../c" = "a/c").
std::string resolveHref(const std::string& dir, std::string_view href) {
  href = href.substr(0, href.find('#'));
  std::vector<std::string> parts;
  std::string joined = dir + std::string(href);
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    out += (out.empty() ? "" : "/") + p;
  }
  return out;
}

bool isFootnoteAside(pugi::xml_node node) {
  const std::string_view type = attributeByLocalName(node, "type").value();
  return localName(node) == "aside" &&
         (type == "footnote" || type == "endnote" || type == "rearnote");
}

bool isNoteref(pugi::xml_node node) {
  return localName(node) == "a" &&
         std::string_view(attributeByLocalName(node, "type").value()) == "noteref";
}

struct XhtmlText {
  std::string text;
  std::vector<std::string> noterefs; // fragment ids
};

void xhtmlText(pugi::xml_node node, XhtmlText& out, bool skipBackLinks) {
  for (auto child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out.text += child.value();
    } else if (child.type() == pugi::node_element) {
      if (isNoteref(child)) {
        std::string_view href = child.attribute("href").value();
        out.noterefs.emplace_back(href.substr(href.find('#') + 1));
      } else if (localName(child) == "br") {
        out.text += ' ';
      } else if (!(skipBackLinks && localName(child) == "a" &&
                   std::string_view(child.attribute("href").value()).rfind("#", 0) == 0)) {
        xhtmlText(child, out, skipBackLinks);
      }
    }
  }
}

bool isTextBlock(std::string_view name) {
  return name == "p" || name == "pre" ||
         (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6');
}

void xhtmlBlocks(pugi::xml_node node, std::vector<XhtmlText>& blocks,
                 std::map<std::string, std::string>& asides) {
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    if (isFootnoteAside(child)) {
      XhtmlText note;
      xhtmlText(child, note, true);
      asides[child.attribute("id").value()] = collapseSpace(note.text);
    } else if (isTextBlock(localName(child))) {
      XhtmlText block;
      xhtmlText(child, block, false);
      blocks.push_back(std::move(block));
    } else {
      xhtmlBlocks(child, blocks, asides);
    }
  }
}

void documentUnits(const content::Node& node, ReadBack& out) {
  for (const auto& child : node.content) {
    if (content::isTextblock(child.type)) {
      std::string text = blockText(child, false);
      if (!text.empty()) {
        out.paragraphs.push_back(std::move(text));
      }
      for (const auto& n : child.content) {
        if (n.type == NodeType::FootnoteReference && !n.body.empty()) {
          out.footnotes.push_back(collapseSpace(n.body));
        }
      }
    } else if (!content::isLeaf(child.type)) {
      documentUnits(child, out);
    }
  }
}

} // namespace

Result<ReadBack> readDocx(std::string bytes) {
  auto zip = ZipReader::open(std::move(bytes));
  if (!zip.ok()) {
    return zip.error();
  }
  auto document = readPart(*zip, "word/document.xml", "DOCX");
  if (!document.ok()) {
    return document.error();
  }
  std::map<std::string, std::string> notes;
  if (zip->find("word/footnotes.xml")) {
    auto footnotes = readPart(*zip, "word/footnotes.xml", "DOCX");
    if (!footnotes.ok()) {
      return footnotes.error();
    }
    for (auto fn : (*footnotes)->root().children()) {
      if (localName(fn) == "footnote") {
        std::vector<DocxText> paragraphs;
        docxParagraphs(fn, paragraphs);
        std::string text;
        for (const auto& p : paragraphs) {
          text += p.text + " ";
        }
        notes[attributeByLocalName(fn, "id").value()] = collapseSpace(text);
      }
    }
  }
  std::vector<DocxText> paragraphs;
  docxParagraphs((*document)->root(), paragraphs);
  ReadBack out;
  for (auto& p : paragraphs) {
    std::string text = collapseSpace(p.text);
    if (!text.empty()) {
      out.paragraphs.push_back(std::move(text));
    }
    for (const auto& id : p.footnoteIds) {
      auto it = notes.find(id);
      out.footnotes.push_back(it == notes.end() ? std::string{} : it->second);
    }
  }
  return out;
}

Result<ReadBack> readEpub(std::string bytes) {
  auto zip = ZipReader::open(std::move(bytes));
  if (!zip.ok()) {
    return zip.error();
  }
  auto container = readPart(*zip, "META-INF/container.xml", "EPUB");
  if (!container.ok()) {
    return container.error();
  }
  pugi::xml_node rootfile =
      childByLocalName(childByLocalName((*container)->root(), "rootfiles"), "rootfile");
  const std::string opfPath = attributeByLocalName(rootfile, "full-path").value();
  auto opf = readPart(*zip, opfPath, "EPUB");
  if (!opf.ok()) {
    return opf.error();
  }
  std::map<std::string, std::string> hrefById;
  for (auto item : childByLocalName((*opf)->root(), "manifest").children()) {
    hrefById[item.attribute("id").value()] = item.attribute("href").value();
  }
  std::vector<XhtmlText> blocks;
  std::map<std::string, std::string> asides; // by "file#id"
  for (auto ref : childByLocalName((*opf)->root(), "spine").children()) {
    auto it = hrefById.find(ref.attribute("idref").value());
    if (it == hrefById.end()) {
      continue;
    }
    const std::string path = resolveHref(directoryOf(opfPath), it->second);
    auto page = readPart(*zip, path, "EPUB");
    if (!page.ok()) {
      return page.error();
    }
    std::vector<XhtmlText> pageBlocks;
    std::map<std::string, std::string> pageAsides;
    xhtmlBlocks((*page)->root(), pageBlocks, pageAsides);
    for (auto& [id, text] : pageAsides) {
      asides[path + "#" + id] = text; // the label is the back link, left out
    }
    for (auto& b : pageBlocks) {
      for (auto& noteref : b.noterefs) {
        noteref = path + "#" + noteref; // our noterefs point into their own file
      }
      blocks.push_back(std::move(b));
    }
  }
  ReadBack out;
  for (const auto& b : blocks) {
    std::string text = collapseSpace(b.text);
    if (!text.empty()) {
      out.paragraphs.push_back(std::move(text));
    }
    for (const auto& ref : b.noterefs) {
      auto it = asides.find(ref);
      out.footnotes.push_back(it == asides.end() ? std::string{} : it->second);
    }
  }
  return out;
}

ReadBack readDocumentTree(const content::Document& doc) {
  ReadBack out;
  documentUnits(doc, out);
  return out;
}

Result<std::vector<std::string>> readPdfPages(std::string_view bytes) {
  // Poppler reports damaged files on stderr; the Invalid answer below says it once.
  static const bool quiet = [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    return true;
  }();
  (void)quiet;
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc || doc->is_locked()) {
    return Error::invalid("This file is not a readable PDF.");
  }
  std::vector<std::string> pages;
  const int count = doc->pages();
  pages.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) {
      pages.emplace_back();
      continue;
    }
    const auto utf8 = page->text(page->page_rect(), poppler::page::raw_order_layout).to_utf8();
    pages.emplace_back(utf8.begin(), utf8.end());
  }
  return pages;
}

} // namespace wrendle::manuscript
