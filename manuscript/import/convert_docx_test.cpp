#include "base/json.hpp"
#include "content/tree_json.hpp"
#include "manuscript/common/zip_writer.hpp"
#include "manuscript/import/convert_docx.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <span>
#include <sstream>

namespace wrendle::manuscript {
namespace {

using content::NodeType;

constexpr const char* kNs =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

std::string part(const char* root, const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:") + root +
         " " + kNs + ">" + inner + "</w:" + root + ">";
}

struct DocxParts {
  std::string body; // inside <w:body>
  std::string styles, footnotes, endnotes, comments;
};

std::string docx(const DocxParts& p) {
  std::vector<ZipItem> items = {
      {"[Content_Types].xml", "<Types/>"},
      {"word/document.xml", part("document", "<w:body>" + p.body + "</w:body>")},
  };
  if (!p.styles.empty()) {
    items.push_back({"word/styles.xml", part("styles", p.styles)});
  }
  if (!p.footnotes.empty()) {
    items.push_back({"word/footnotes.xml", part("footnotes", p.footnotes)});
  }
  if (!p.endnotes.empty()) {
    items.push_back({"word/endnotes.xml", part("endnotes", p.endnotes)});
  }
  if (!p.comments.empty()) {
    items.push_back({"word/comments.xml", part("comments", p.comments)});
  }
  return *writeZip(items);
}

std::string para(const std::string& runs, const std::string& pPr = "") {
  return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + runs + "</w:p>";
}
std::string run(const std::string& text, const std::string& rPr = "") {
  return "<w:r>" + (rPr.empty() ? "" : "<w:rPr>" + rPr + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
std::string style(const char* id, const char* name, const std::string& pPr = "") {
  return std::string("<w:style w:type=\"paragraph\" w:styleId=\"") + id + "\"><w:name w:val=\"" +
         name + "\"/>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + "</w:style>";
}
std::string note(const char* element, const char* id, const std::string& inner,
                 const char* extra = "") {
  return std::string("<w:") + element + " w:id=\"" + id + "\"" + extra + ">" + inner +
         "</w:" + element + ">";
}

ImportedDocument convert(const DocxParts& p, const char* hint = "My_Book.docx") {
  auto doc = convertDocx(hint, docx(p));
  EXPECT_TRUE(doc.ok()) << doc.error().message;
  return doc.ok() ? *doc : ImportedDocument{};
}

TEST(ConvertDocx, HeadingsFromStylesInFiveLanguagesAndOutlineLevels) {
  DocxParts p;
  p.styles = style("Heading1", "heading 1") + style("Titolo2", "Titolo 2") +
             style("Titre3", "Titre 3") +
             style("berschrift4", "\xC3\x9C"
                                  "berschrift 4") +
             style("Encabezado5", "Encabezado5") +
             style("Chapter", "Chapter Title", "<w:outlineLvl w:val=\"1\"/>") +
             style("BodyText", "Body Text", "<w:outlineLvl w:val=\"9\"/>") +
             style("Heading7", "heading 7");
  struct Row {
    std::string pPr;
    NodeType type;
    int level;
  };
  const Row rows[] = {
      {"<w:pStyle w:val=\"Heading1\"/>", NodeType::Heading, 1},
      {"<w:pStyle w:val=\"Titolo2\"/>", NodeType::Heading, 2},
      {"<w:pStyle w:val=\"Titre3\"/>", NodeType::Heading, 3},
      {"<w:pStyle w:val=\"berschrift4\"/>", NodeType::Heading, 4},
      {"<w:pStyle w:val=\"Encabezado5\"/>", NodeType::Heading, 5},
      {"<w:pStyle w:val=\"Chapter\"/>", NodeType::Heading, 2},
      {"<w:pStyle w:val=\"BodyText\"/>", NodeType::Paragraph, 1},
      {"<w:pStyle w:val=\"Heading7\"/>", NodeType::Heading, 6},
      {"<w:outlineLvl w:val=\"0\"/>", NodeType::Heading, 1},
      {"<w:pStyle w:val=\"Unknown\"/>", NodeType::Paragraph, 1},
  };
  for (const Row& row : rows) {
    p.body += para(run("Text"), row.pPr);
  }
  const ImportedDocument doc = convert(p);
  ASSERT_EQ(doc.content.content.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].pPr);
    EXPECT_EQ(doc.content.content[i].type, rows[i].type);
    EXPECT_EQ(doc.content.content[i].level, rows[i].level);
  }
}

TEST(ConvertDocx, NotesKeepTheLabelOfTheirFirstReference) {
  DocxParts p;
  p.footnotes = note("footnote", "-1", "<w:p><w:r><w:separator/></w:r></w:p>") +
                note("footnote", "0", "<w:p><w:r><w:continuationSeparator/></w:r></w:p>") +
                note("footnote", "7", para(run(" First  ") + "<w:r><w:br/></w:r>" + run("note"))) +
                note("footnote", "8", para(run("Second")) + para(run("para")));
  p.endnotes = note("endnote", "3", para(run("An endnote")));
  p.comments = note("comment", "0", para(run("Too long?")), " w:author=\"Ann\"") +
               note("comment", "6", para(run("Anonymous")));
  auto ref = [](const char* kind, const char* id) {
    return std::string("<w:r><w:") + kind + " w:id=\"" + id + "\"/></w:r>";
  };
  p.body = para(run("One") + ref("footnoteReference", "8") + run(" two") +
                ref("footnoteReference", "7") + ref("endnoteReference", "3")) +
           para(run("Again") + ref("footnoteReference", "8") + ref("commentReference", "0") +
                ref("commentReference", "6") + ref("footnoteReference", "99"));
  const ImportedDocument doc = convert(p);
  ASSERT_EQ(doc.content.content.size(), 2u);
  struct Expected {
    const char* id;
    const char* label;
    const char* body;
  };
  const Expected first[] = {{"docx-footnote-8", "1", "Second\npara"},
                            {"docx-footnote-7", "2", "First\nnote"},
                            {"docx-endnote-3", "1", "An endnote"}};
  const Expected second[] = {{"docx-footnote-8", "1", "Second\npara"},
                             {"docx-comment-0", "C1", "Ann: Too long?"},
                             {"docx-comment-6", "C2", "Anonymous"}};
  auto check = [](const content::Node& paragraph, std::span<const Expected> expected) {
    std::vector<const content::Node*> refs;
    for (const content::Node& n : paragraph.content) {
      if (n.type == NodeType::FootnoteReference) {
        refs.push_back(&n);
      }
    }
    ASSERT_EQ(refs.size(), expected.size()) << "an unknown note id gives no reference";
    for (size_t i = 0; i < refs.size(); ++i) {
      SCOPED_TRACE(expected[i].id);
      EXPECT_EQ(refs[i]->id, expected[i].id);
      EXPECT_EQ(refs[i]->label, expected[i].label);
      EXPECT_EQ(refs[i]->body, expected[i].body);
    }
  };
  check(doc.content.content[0], first);
  check(doc.content.content[1], second);
  EXPECT_EQ(doc.contentText, "One [Second\npara] two [First\nnote] [An endnote]\n\n"
                             "Again [Second\npara] [Ann: Too long?] [Anonymous]");
}

TEST(ConvertDocx, RunsBreaksAndBlocks) {
  DocxParts p;
  p.body =
      para(run("Bold", "<w:b/>") + run(" off", "<w:b w:val=\"0\"/>") +
           run(" it", "<w:i/><w:u w:val=\"single\"/>") + run(" no line", "<w:u w:val=\"none\"/>") +
           "<w:r><w:tab/><w:t>tabbed</w:t><w:br/><w:t>next</w:t></w:r>") +
      para("<w:hyperlink r:id=\"rId1\" xmlns:r=\"r\">" + run("linked") + "</w:hyperlink>" +
           "<w:ins w:id=\"1\">" + run(" inserted") + "</w:ins>" +
           "<w:del w:id=\"2\"><w:r><w:delText>gone</w:delText></w:r></w:del>") +
      "<w:tbl><w:tr><w:tc>" + para(run("In a table")) + "</w:tc></w:tr></w:tbl>" +
      para("<w:r><w:br w:type=\"page\"/></w:r>") + para(run("   ")) +
      para(run("Ends a section"), "<w:sectPr/>") + "<w:sectPr/>";
  const ImportedDocument doc = convert(p);
  EXPECT_EQ(content::documentToJson(doc.content),
            R"({"type":"doc","content":[)"
            R"({"type":"paragraph","attrs":{"textAlign":null},"content":[)"
            R"({"type":"text","marks":[{"type":"bold"}],"text":"Bold"},)"
            R"({"type":"text","text":" off"},)"
            R"({"type":"text","marks":[{"type":"italic"},{"type":"underline"}],"text":" it"},)"
            R"({"type":"text","text":" no line\ttabbed"},{"type":"hardBreak"},)"
            R"({"type":"text","text":"next"}]},)"
            R"({"type":"paragraph","attrs":{"textAlign":null},"content":[)"
            R"({"type":"text","text":"linked inserted"}]},)"
            R"({"type":"pageBreak","attrs":{"kind":"page"}},)"
            R"({"type":"paragraph","attrs":{"textAlign":null},"content":[)"
            R"({"type":"text","text":"Ends a section"}]},)"
            R"({"type":"pageBreak","attrs":{"kind":"section"}}]})");
  EXPECT_EQ(doc.contentText, "Bold off it no line\ttabbed\nnext\n\nlinked inserted\n\n"
                             "[Page break]\n\nEnds a section\n\n[Page break]");
  EXPECT_EQ(doc.title, "Bold off it no line tabbed next");
}

TEST(ConvertDocx, TitleFallsBackToTheFileName) {
  DocxParts p;
  p.body = para("<w:r><w:br w:type=\"page\"/></w:r>");
  EXPECT_EQ(convert(p, "my-long__draft.DOCX").title, "my long draft");
  p.body = "";
  const ImportedDocument empty = convert(p, ".docx");
  EXPECT_EQ(empty.title, "Imported document");
  EXPECT_EQ(content::documentToJson(empty.content),
            R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null}}]})");
  EXPECT_EQ(empty.contentText, "");
}

TEST(ConvertDocx, Refusals) {
  struct Row {
    const char* label;
    std::string bytes;
    const char* message;
  };
  const Row rows[] = {
      {"no document part", *writeZip({{"word/styles.xml", "<w:styles/>"}}),
       "This DOCX file does not contain a document body."},
      {"malformed document", *writeZip({{"word/document.xml", "<w:document><w:body>"}}),
       "The DOCX XML could not be parsed."},
      {"malformed styles",
       *writeZip({{"word/document.xml", part("document", "<w:body/>")},
                  {"word/styles.xml", "<w:styles"}}),
       "The DOCX XML could not be parsed."},
      {"no body", *writeZip({{"word/document.xml", part("document", "")}}),
       "This DOCX file does not contain readable paragraphs."},
      {"not a zip", "PK\x03\x04 but nothing else", "This file is not a ZIP archive."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto doc = convertDocx("x.docx", row.bytes);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().message, row.message);
  }
}

// Files written by LibreOffice Writer from our own sources (see testdata/README.md).
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(WRENDLE_IMPORT_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ConvertDocx, FilesWrittenByAWordProcessor) {
  for (const char* name : {"lighthouse", "capitolo"}) {
    SCOPED_TRACE(name);
    const std::string docxName = std::string(name) + ".docx";
    auto expected = parseJson(fixture(std::string(name) + ".expected.json"));
    ASSERT_TRUE(expected.ok());
    auto doc = convertDocx(docxName, fixture(docxName));
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(doc->title, (*expected)["title"]);
    EXPECT_EQ(doc->contentText, (*expected)["contentText"]);
    EXPECT_EQ(*parseJson(content::documentToJson(doc->content)), (*expected)["contentJson"]);
  }
}

} // namespace
} // namespace wrendle::manuscript
