#include "content/markdown.hpp"
#include "manuscript/export/export.hpp"
#include "manuscript/export/hyphenator.hpp"
#include "manuscript/export/read_back.hpp"
#include "manuscript/export/renderers.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

namespace wrendle::manuscript {
namespace {

using ::testing::HasSubstr;

Manuscript sample() {
  Manuscript m;
  m.title = "Mein Buch";
  m.author = "A. Writer";
  for (const char* name : {"01-storm.md", "02-calm.md"}) {
    auto chapter = readChapterFile(std::string(WRENDLE_EXPORT_TESTDATA) + "/" + name);
    EXPECT_TRUE(chapter.ok()) << name;
    m.chapters.push_back(std::move(chapter).value());
  }
  return m;
}

// `count` paragraphs long enough to fill several pages; paragraph i holds the word "markerI",
// and "atpointIZ" right after its footnote reference (when `notes`) whose body holds "noteI".
Manuscript generated(int count, bool notes) {
  std::string md = "# Generated\n\n";
  for (int i = 1; i <= count; ++i) {
    md += "Paragraph marker" + std::to_string(i) +
          " tells of weather and of the unreasonable persistence of rain" +
          (notes ? "[^n" + std::to_string(i) + "]" : std::string()) + " atpoint" +
          std::to_string(i) + "Z across the whole of the county, which nobody had predicted.\n\n";
  }
  for (int i = 1; notes && i <= count; ++i) {
    md += "[^n" + std::to_string(i) + "]: The note" + std::to_string(i) + " explains.\n";
  }
  Manuscript m;
  m.title = "Generated";
  m.chapters.push_back(chapterFromMarkdown(md, "generated"));
  return m;
}

std::filesystem::path tempFile(const std::string& name, const std::string& bytes) {
  auto path = std::filesystem::temp_directory_path() / ("wrendle-export-test-" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buf[4096];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get()) != nullptr) {
    out += buf;
  }
  return out;
}

// One "Name:   value" line of pdfinfo's report.
std::string pdfinfoField(const std::string& info, const std::string& name) {
  const auto at = info.find("\n" + name + ":");
  if (at == std::string::npos) {
    return {};
  }
  const auto start = info.find_first_not_of(' ', at + name.size() + 2);
  return info.substr(start, info.find('\n', start) - start);
}

std::vector<std::string> pdfPages(const std::string& pdf) {
  auto pages = readPdfPages(pdf);
  EXPECT_TRUE(pages.ok());
  return pages.ok() ? *pages : std::vector<std::string>{};
}

// 1-based page holding `word`, 0 when none does.
int pageOf(const std::vector<std::string>& pages, const std::string& word) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].find(word) != std::string::npos) {
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

const ExportFormat kAllFormats[] = {ExportFormat::Pdf, ExportFormat::Epub, ExportFormat::Docx,
                                    ExportFormat::Markdown, ExportFormat::Html};

Result<std::string> render(const Manuscript& prepared, ExportFormat format,
                           const PdfOptions& pdf = {}) {
  switch (format) {
  case ExportFormat::Pdf:
    return renderPdf(prepared, pdf);
  case ExportFormat::Epub:
    return renderEpub(prepared);
  case ExportFormat::Docx:
    return renderDocx(prepared);
  case ExportFormat::Markdown:
    return renderMarkdown(prepared);
  case ExportFormat::Html:
    return renderHtml(prepared);
  }
  return std::string{};
}

TEST(ManuscriptModel, ChapterTitlesAndFootnoteNumbering) {
  EXPECT_EQ(chapterFromMarkdown("Intro\n\n## The *Real* Title\n\nText", "file").title,
            "The Real Title");
  EXPECT_EQ(chapterFromMarkdown("No heading here.", "03-chapter").title, "03-chapter");

  Manuscript m;
  m.chapters.push_back(
      chapterFromMarkdown("A[^x] and again[^x] then[^y].\n\n[^x]: X\n[^y]: Y", "one"));
  m.chapters.push_back(chapterFromMarkdown("B[^x].\n\n[^x]: Other X", "two"));
  const auto notes = footnoteEntries(prepareForExport(m));
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].label, "1");
  EXPECT_EQ(notes[0].body, "X");
  EXPECT_EQ(notes[1].label, "2");
  EXPECT_EQ(notes[2].label, "3"); // numbering runs on across chapters
  EXPECT_EQ(notes[2].body, "Other X");
}

TEST(VerifiedExport, EveryFormatReadsBackEqual) {
  const Manuscript m = sample();
  for (ExportFormat format : kAllFormats) {
    SCOPED_TRACE(formatName(format));
    auto file = exportManuscript(m, format);
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto sniffed = sniffFormat(*file);
    ASSERT_TRUE(sniffed.ok());
    EXPECT_EQ(*sniffed, format);
    auto differences = verifyExport(prepareForExport(m), format, *file);
    ASSERT_TRUE(differences.ok());
    EXPECT_THAT(*differences, ::testing::IsEmpty());
  }
}

TEST(VerifiedExport, StructuredReadersSeeEveryParagraphAndFootnote) {
  const Manuscript prepared = prepareForExport(sample());
  auto docx = renderDocx(prepared);
  auto epub = renderEpub(prepared);
  ASSERT_TRUE(docx.ok() && epub.ok());
  for (const auto& [label, read] :
       {std::pair{"docx", readDocx(*docx)}, std::pair{"epub", readEpub(*epub)}}) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->paragraphs.size(), 11u);
    EXPECT_EQ(read->paragraphs.front(), "The Storm");
    EXPECT_EQ(read->footnotes, (std::vector<std::string>{
                                   "London, of course.", "Another footnote with more words in it.",
                                   "1847 was the year of the only note of this chapter."}));
  }
}

// A file rendered from a damaged manuscript must fail the check against the intact one, with a
// message that names the place.
TEST(VerifiedExport, NamesDroppedDuplicatedAndLostText) {
  struct Row {
    const char* label;
    std::function<void(content::Node& chapterOne)> damage;
    const char* pdfMessage;
    const char* structuredMessage;
  };
  const Row rows[] = {
      {"dropped paragraph", [](content::Node& doc) { doc.content.erase(doc.content.begin() + 2); },
       "paragraph 3: paragraph missing from the file", "paragraph 3: paragraph missing"},
      {"duplicated paragraph",
       [](content::Node& doc) { doc.content.insert(doc.content.begin() + 1, doc.content[1]); },
       "paragraph 2: paragraph duplicated", "paragraph duplicated"},
      {"lost footnote",
       [](content::Node& doc) {
         auto& inl = doc.content[4].content;
         std::erase_if(inl, [](const content::Node& n) {
           return n.type == content::NodeType::FootnoteReference;
         });
       },
       "footnote 2: footnote missing from the file", "footnote 2: footnote missing"},
      {"changed words",
       [](content::Node& doc) { doc.content[2].content[0].text = "The lamps gave up entirely. "; },
       "paragraph 3: text differs", "paragraph 3: paragraph differs"},
  };
  const Manuscript intact = prepareForExport(sample());
  for (const auto& row : rows) {
    Manuscript damaged = intact;
    row.damage(damaged.chapters[0].doc);
    for (ExportFormat format :
         {ExportFormat::Pdf, ExportFormat::Docx, ExportFormat::Epub, ExportFormat::Markdown}) {
      SCOPED_TRACE(std::string(row.label) + " / " + formatName(format));
      auto file = render(damaged, format);
      ASSERT_TRUE(file.ok());
      auto differences = verifyExport(intact, format, *file);
      ASSERT_TRUE(differences.ok());
      ASSERT_FALSE(differences->empty());
      const char* expected = format == ExportFormat::Pdf ? row.pdfMessage : row.structuredMessage;
      EXPECT_THAT(differences->front(), HasSubstr(expected));
      EXPECT_THAT(differences->front(), HasSubstr("chapter 1 \u201cThe Storm\u201d"));
    }
  }
}

TEST(VerifiedExport, RefusesFilesOfTheWrongKind) {
  const Manuscript prepared = prepareForExport(sample());
  for (ExportFormat format : {ExportFormat::Pdf, ExportFormat::Docx, ExportFormat::Epub}) {
    SCOPED_TRACE(formatName(format));
    auto differences = verifyExport(prepared, format, "plain text, not a container");
    ASSERT_FALSE(differences.ok());
    EXPECT_EQ(differences.error().kind, ErrorKind::Invalid);
  }
}

TEST(PdfLayout, PageSizeCountAndPageNumberPlacement) {
  struct Row {
    const char* label;
    const char* preset;
    PageSize size;
    PageNumbers numbers;
    bool firstPageNumber;
    const char* pdfinfoSize;
  };
  const Row rows[] = {
      {"manuscript a4 centre", "manuscript", PageSize::A4, PageNumbers::FooterCenter, false,
       "595.276 x 841.89 pts (A4)"},
      {"reading letter centre, first page numbered", "reading-copy", PageSize::Letter,
       PageNumbers::FooterCenter, true, "612 x 792 pts (letter)"},
      {"paperback digest outer, two-sided", "paperback-draft", PageSize::Digest,
       PageNumbers::FooterOuter, false, "396 x 612 pts"},
      {"no numbers", "manuscript", PageSize::A4, PageNumbers::None, true,
       "595.276 x 841.89 pts (A4)"},
  };
  const Manuscript prepared = prepareForExport(generated(60, false));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    PdfOptions options{pdfPreset(row.preset), row.size, row.numbers, row.firstPageNumber};
    auto pdf = renderPdf(prepared, options);
    ASSERT_TRUE(pdf.ok());
    const auto path = tempFile("layout.pdf", *pdf);
    const std::string info = run("pdfinfo '" + path.string() + "'");
    EXPECT_EQ(pdfinfoField(info, "Page size"), row.pdfinfoSize);

    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf->data(), static_cast<int>(pdf->size())));
    ASSERT_TRUE(doc);
    EXPECT_EQ(pdfinfoField(info, "Pages"), std::to_string(doc->pages()));
    ASSERT_GE(doc->pages(), 3);
    const PdfStylePreset& style = options.style;
    const auto dims = pageDimensions(row.size);
    for (int p = 0; p < doc->pages(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      std::unique_ptr<poppler::page> page(doc->create_page(p));
      const double footerTop = dims.height - style.marginBottom.points(12);
      std::vector<poppler::rectf> numberBoxes;
      for (const auto& box : page->text_list()) {
        if (box.bbox().y() >= footerTop) {
          EXPECT_EQ(box.text().to_latin1(), std::to_string(p + 1));
          numberBoxes.push_back(box.bbox());
        }
      }
      const bool shown = row.numbers != PageNumbers::None && (p > 0 || row.firstPageNumber);
      ASSERT_EQ(numberBoxes.size(), shown ? 1u : 0u);
      if (!shown) {
        continue;
      }
      const auto& box = numberBoxes[0];
      const bool recto = p % 2 == 0;
      const double left =
          (style.twoSided && !recto ? style.marginOuter : style.marginInner).points(12);
      const double right =
          dims.width -
          (style.twoSided && !recto ? style.marginInner : style.marginOuter).points(12);
      if (row.numbers == PageNumbers::FooterCenter) {
        EXPECT_NEAR(box.x() + box.width() / 2, (left + right) / 2, 2.0);
      } else if (recto) {
        EXPECT_NEAR(box.x() + box.width(), right, 2.0);
      } else {
        EXPECT_NEAR(box.x(), left, 2.0);
      }
    }
  }
}

TEST(PdfLayout, FootnotesSitAtTheFootOfTheirReferencesPage) {
  const Manuscript prepared = prepareForExport(generated(80, true));
  PdfOptions options{pdfPreset("paperback-draft"), PageSize::Digest, PageNumbers::FooterOuter,
                     false};
  auto pdf = renderPdf(prepared, options);
  ASSERT_TRUE(pdf.ok());
  const auto pages = pdfPages(*pdf);
  ASSERT_GE(pages.size(), 5u);
  for (int i = 1; i <= 80; ++i) {
    SCOPED_TRACE(i);
    const int at = pageOf(pages, "atpoint" + std::to_string(i) + "Z");
    ASSERT_GT(at, 0);
    EXPECT_EQ(pageOf(pages, "note" + std::to_string(i) + " "), at);
  }
  auto differences = verifyExport(prepared, ExportFormat::Pdf, *pdf, options);
  ASSERT_TRUE(differences.ok());
  EXPECT_THAT(*differences, ::testing::IsEmpty());
}

// Text made of digits that runs on past a page foot whose footnote number starts with the
// same digit: the check must read the footnote first, not the number's first digit as text.
TEST(PdfLayout, FootnotesBeforeTextThatStartsWithTheSameDigit) {
  std::string md;
  for (int i = 1; i <= 40; ++i) {
    md += "Item[^n" + std::to_string(i) + "]";
    for (int w = 0; w < 60; ++w) {
      md += " 1";
    }
    md += "\n\n";
  }
  for (int i = 1; i <= 40; ++i) {
    md += "[^n" + std::to_string(i) + "]: Remark " + std::to_string(i) + ".\n";
  }
  Manuscript m;
  m.chapters.push_back(chapterFromMarkdown(md, "digits"));
  const Manuscript prepared = prepareForExport(m);
  const PdfOptions options{pdfPreset("manuscript"), PageSize::Digest, PageNumbers::FooterCenter,
                           false};
  auto pdf = renderPdf(prepared, options);
  ASSERT_TRUE(pdf.ok());
  ASSERT_GE(pdfPages(*pdf).size(), 3u);
  auto differences = verifyExport(prepared, ExportFormat::Pdf, *pdf, options);
  ASSERT_TRUE(differences.ok());
  EXPECT_THAT(*differences, ::testing::IsEmpty());
}

// A page that carries no number may end in that number as text ("Part 1" alone on page 1, or
// on any page when numbers are off): the check keeps it, and still misses it when it is gone.
TEST(PdfLayout, PageEndingInItsOwnNumber) {
  auto manuscript = [](const char* partTitle) {
    Manuscript m;
    m.chapters.push_back(chapterFromMarkdown(partTitle, "one"));
    m.chapters.push_back(chapterFromMarkdown("# Book 2", "two"));
    m.chapters.push_back(chapterFromMarkdown("The story begins.", "three"));
    return m;
  };
  struct Row {
    const char* label;
    PageNumbers numbers;
    bool firstPageNumber;
  };
  const Row rows[] = {
      {"first page unnumbered", PageNumbers::FooterCenter, false},
      {"first page numbered", PageNumbers::FooterCenter, true},
      {"outer numbers", PageNumbers::FooterOuter, false},
      {"no numbers", PageNumbers::None, true},
  };
  const Manuscript intact = manuscript("# Part 1");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const PdfOptions options{pdfPreset("manuscript"), PageSize::A4, row.numbers,
                             row.firstPageNumber};
    auto pdf = exportManuscript(intact, ExportFormat::Pdf, options);
    ASSERT_TRUE(pdf.ok()) << pdf.error().message;
    EXPECT_EQ(pageOf(pdfPages(*pdf), "story begins"), 3);

    const Manuscript prepared = prepareForExport(intact);
    auto lost = renderPdf(prepareForExport(manuscript("# Part")), options);
    ASSERT_TRUE(lost.ok());
    auto differences = verifyExport(prepared, ExportFormat::Pdf, *lost, options);
    ASSERT_TRUE(differences.ok());
    ASSERT_FALSE(differences->empty());
    EXPECT_THAT(differences->front(), HasSubstr("paragraph 1: text differs on page"));
  }
}

TEST(PdfLayout, HeadingAndChapterPageBreaks) {
  const std::string md = "Opening paragraph.\n\n### Middle Heading\n\nAfter the heading.";
  struct Row {
    const char* label;
    const char* override;
    int headingPage, afterPage;
  };
  const Row rows[] = {
      {"no breaks", R"({})", 1, 1},
      {"break before", R"({"headings":{"h3":{"pageBreakBefore":true}}})", 2, 2},
      {"break after", R"({"headings":{"h3":{"pageBreakAfter":true}}})", 1, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Manuscript m;
    m.chapters.push_back(chapterFromMarkdown(md, "one"));
    m.chapters.push_back(chapterFromMarkdown("Second chapter text.", "two"));
    PdfOptions options;
    ASSERT_TRUE(applyStyleOverride(options.style, row.override).ok());
    auto pdf = renderPdf(prepareForExport(m), options);
    ASSERT_TRUE(pdf.ok());
    const auto pages = pdfPages(*pdf);
    EXPECT_EQ(pageOf(pages, "Opening"), 1);
    EXPECT_EQ(pageOf(pages, "Middle Heading"), row.headingPage);
    EXPECT_EQ(pageOf(pages, "After the heading"), row.afterPage);
    EXPECT_EQ(pageOf(pages, "Second chapter"), row.afterPage + 1); // chapters open a page
  }
}

TEST(PdfLayout, HyphenatesJustifiedTextWhenAsked) {
  Manuscript m;
  std::string md;
  for (int i = 0; i < 12; ++i) {
    md += "Extraordinarily incomprehensible administrative considerations notwithstanding, "
          "characteristically unpredictable circumstances multiplied. ";
  }
  m.chapters.push_back(chapterFromMarkdown(md, "words"));
  const Manuscript prepared = prepareForExport(m);
  for (bool hyphenation : {false, true}) {
    SCOPED_TRACE(hyphenation ? "hyphenation on" : "hyphenation off");
    PdfOptions options{pdfPreset("paperback-draft"), PageSize::Digest, PageNumbers::None, false};
    options.style.hyphenation = hyphenation;
    auto pdf = renderPdf(prepared, options);
    ASSERT_TRUE(pdf.ok());
    const std::string text = pdfPages(*pdf).at(0);
    // A line that ends inside a word ends with a hyphen (drawn for a soft hyphen).
    const bool brokenWord = text.find("-\n") != std::string::npos ||
                            text.find("\u00AD\n") != std::string::npos ||
                            text.find("\u2010\n") != std::string::npos;
    EXPECT_EQ(brokenWord, hyphenation);
    auto differences = verifyExport(prepared, ExportFormat::Pdf, *pdf, options);
    ASSERT_TRUE(differences.ok());
    EXPECT_THAT(*differences, ::testing::IsEmpty());
  }
}

TEST(Hyphenator, MarksPointsInLongWordsPerLanguage) {
  struct Row {
    const char* language;
    const char* text;
    bool changed;
  };
  const Row rows[] = {
      {"en", "hyphenation", true},
      {"en-US", "the cat sat", false}, // short words stay whole
      {"de", "Donaudampfschifffahrt", true},
      {"fr", "extraordinairement", true},
      {"xx", "hyphenation", false}, // no dictionary: text unchanged
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.language) + " " + row.text);
    Hyphenator h(row.language);
    std::string out;
    h.appendHyphenated(out, row.text);
    EXPECT_EQ(out != row.text, row.changed) << out;
    std::string stripped = out;
    for (std::size_t at; (at = stripped.find("\u00AD")) != std::string::npos;) {
      stripped.erase(at, 2);
    }
    EXPECT_EQ(stripped, row.text);
  }
}

TEST(PdfStyle, OverrideIsCheckedFieldByField) {
  struct Row {
    const char* json;
    const char* error; // nullptr: accepted
  };
  const Row rows[] = {
      {R"({"typography":{"fontSize":"14pt","textAlign":"center","hyphenation":false}})", nullptr},
      {R"({"headings":{"h2":{"fontWeight":"bold","textTransform":"uppercase",
          "pageBreakAfter":true,"lineHeight":"1.4"}}})",
       nullptr},
      {R"({"paragraph":{"firstLineIndent":"2em","marginBottom":"6pt"}})", nullptr},
      {"not json", "styleOverride must be a JSON object"},
      {R"([1,2])", "styleOverride must be a JSON object"},
      {R"({"typography":"big"})", "styleOverride.typography must be an object"},
      {R"({"typography":{"fontSize":"huge"}})", "typography.fontSize must be a length"},
      {R"({"typography":{"fontSize":"5000pt"}})", "typography.fontSize must be a length"},
      {R"({"typography":{"fontSize":12}})", "typography.fontSize must be a length"},
      {R"({"typography":{"textAlign":"middle"}})", "typography.textAlign must be"},
      {R"({"typography":{"fontFamily":"Georgia; }"}})", "typography.fontFamily must be"},
      {R"({"typography":{"hyphenation":"yes"}})", "typography.hyphenation must be true or false"},
      {R"({"paragraph":{"marginTop":"-3pt"}})", "paragraph.marginTop must be a length"},
      {R"({"headings":{"h4":{"fontStyle":"oblique"}}})",
       "headings.h4.fontStyle must be \"normal\" or \"italic\""},
      {R"({"headings":{"h7":{}, "h1":[]}})", "styleOverride.headings.h1 must be an object"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    PdfStylePreset style = pdfPreset("manuscript");
    const PdfStylePreset before = style;
    auto applied = applyStyleOverride(style, row.json);
    if (row.error == nullptr) {
      EXPECT_TRUE(applied.ok()) << applied.error().message;
    } else {
      ASSERT_FALSE(applied.ok());
      EXPECT_THAT(applied.error().message, HasSubstr(row.error));
      EXPECT_EQ(style.fontSize.amount, before.fontSize.amount); // unchanged on failure
    }
  }
  PdfStylePreset style = pdfPreset("paperback-draft");
  ASSERT_TRUE(applyStyleOverride(style, R"({"typography":{"fontSize":"11pt"},
      "headings":{"h2":{"pageBreakBefore":false,"textTransform":"none"}}})")
                  .ok());
  EXPECT_EQ(style.fontSize.points(12), 11);
  EXPECT_FALSE(style.headings[1].pageBreakBefore);
  EXPECT_FALSE(style.headings[1].uppercase);
  EXPECT_TRUE(style.twoSided); // page settings are not part of an override
}

TEST(PdfStyle, LengthsAndPresets) {
  struct Row {
    const char* text;
    bool multiple;
    double points; // at 10pt; < 0: refused
  };
  const Row rows[] = {
      {"12pt", false, 12},  {"25.4mm", false, 72}, {"1in", false, 72},  {"16px", false, 12},
      {"1.5em", false, 15}, {"0", false, 0},       {"1.5", true, 15},   {"1.5", false, -1},
      {"12 pt", false, -1}, {"pt", false, -1},     {"-1pt", false, -1}, {"999pt", false, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto length = parseLength(row.text, "x", 400, row.multiple);
    if (row.points < 0) {
      EXPECT_FALSE(length.ok());
    } else {
      ASSERT_TRUE(length.ok());
      EXPECT_NEAR(length->points(10), row.points, 1e-9);
    }
  }
  EXPECT_EQ(pdfPreset("paperback-draft").name, "Paperback Draft");
  EXPECT_EQ(pdfPreset("no-such-preset").id, "reading-copy");
  EXPECT_EQ(pdfPreset("manuscript").sceneBreak, "* * *");
  EXPECT_EQ(pdfPreset("paperback-draft").headings[1].uppercase, true);
}

TEST(Epub, PassesEpubcheck) {
  auto epub = exportManuscript(sample(), ExportFormat::Epub);
  ASSERT_TRUE(epub.ok());
  const auto path = tempFile("check.epub", *epub);
  const std::string out = run("java -jar /usr/bin/epubcheck '" + path.string() + "' 2>&1");
  EXPECT_THAT(out, HasSubstr("No errors or warnings detected")) << out;
}

} // namespace
} // namespace wrendle::manuscript
