#include "manuscript/export/export.hpp"

#include "base/text.hpp"
#include "content/html.hpp"
#include "content/markdown.hpp"
#include "manuscript/export/read_back.hpp"
#include "manuscript/export/renderers.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace wrendle::manuscript {
namespace {

using content::NodeType;

// How much of a paragraph a message quotes.
constexpr std::size_t kQuoteChars = 60;
// The HTML page's footnote list starts after this comment; the check reads the text before it
// and the footnotes from the references themselves.
constexpr std::string_view kHtmlFootnotesMark = "<!-- wrendle-footnotes -->";

struct FormatRow {
  ExportFormat format;
  const char* name;
  const char* label;
  const char* extension;
  const char* mediaType;
};

constexpr FormatRow kFormats[] = {
    {ExportFormat::Pdf, "pdf", "PDF", ".pdf", "application/pdf"},
    {ExportFormat::Epub, "epub", "EPUB", ".epub", "application/epub+zip"},
    {ExportFormat::Docx, "docx", "DOCX", ".docx",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {ExportFormat::Markdown, "markdown", "Markdown", ".md", "text/markdown; charset=utf-8"},
    {ExportFormat::Html, "html", "HTML", ".html", "text/html; charset=utf-8"},
};

const FormatRow& row(ExportFormat format) {
  for (const auto& r : kFormats) {
    if (r.format == format) {
      return r;
    }
  }
  return kFormats[0];
}

std::string quote(std::string_view text) {
  std::string_view cut = text::cutUtf16(text, kQuoteChars);
  return "\u201c" + std::string(cut) + (cut.size() < text.size() ? "\u2026" : "") + "\u201d";
}

struct Expected {
  std::string text;
  std::string where;
};

// Lists the differences between what the manuscript holds and what the file holds, both in
// reading order. A single pass: on a mismatch it looks one step ahead on either side to tell a
// dropped or duplicated item from a changed one.
class Differences {
public:
  void compare(const std::vector<Expected>& expected, const std::vector<std::string>& actual,
               std::string_view what) {
    std::size_t i = 0, j = 0;
    while (i < expected.size() || j < actual.size()) {
      if (i < expected.size() && j < actual.size() && expected[i].text == actual[j]) {
        ++i, ++j;
      } else if (j < actual.size() &&
                 (i >= expected.size() ||
                  (j + 1 < actual.size() && actual[j + 1] == expected[i].text))) {
        const bool repeated = i > 0 && actual[j] == expected[i - 1].text;
        const std::string where = i > 0 ? expected[i - 1].where : std::string("the beginning");
        add("after " + where + ": " + std::string(what) +
            (repeated ? " duplicated: " : " not in the manuscript: ") + quote(actual[j]));
        ++j;
      } else if (j >= actual.size() ||
                 (i + 1 < expected.size() && expected[i + 1].text == actual[j])) {
        add(expected[i].where + ": " + std::string(what) +
            " missing from the file: " + quote(expected[i].text));
        ++i;
      } else {
        add(expected[i].where + ": " + std::string(what) + " differs: expected " +
            quote(expected[i].text) + ", found " + quote(actual[j]));
        ++i, ++j;
      }
    }
  }

  void add(std::string message) {
    if (list_.size() < kMaxListedDifferences) {
      list_.push_back(std::move(message));
    } else {
      ++more_;
    }
  }

  std::vector<std::string> take() {
    if (more_ > 0) {
      list_.push_back("\u2026 and " + std::to_string(more_) + " more differences");
    }
    return std::move(list_);
  }

private:
  std::vector<std::string> list_;
  std::size_t more_ = 0;
};

std::string unitWhere(const Manuscript& m, const TextUnit& u) {
  return chapterName(m, u.chapter) + ", paragraph " + std::to_string(u.paragraph);
}

std::vector<std::string> compareReadBack(const Manuscript& m, const ReadBack& file) {
  std::vector<Expected> paragraphs;
  std::vector<Expected> notes;
  for (const auto& u : textUnits(m)) {
    std::string text = blockText(*u.block, false);
    if (!text.empty()) {
      paragraphs.push_back({std::move(text), unitWhere(m, u)});
    }
    for (const auto& n : u.block->content) {
      if (n.type == NodeType::FootnoteReference) {
        notes.push_back(
            {collapseSpace(n.body), chapterName(m, u.chapter) + ", footnote " + n.label});
      }
    }
  }
  Differences diff;
  diff.compare(paragraphs, file.paragraphs, "paragraph");
  diff.compare(notes, file.footnotes, "footnote");
  return diff.take();
}

// --- PDF ------------------------------------------------------------------------------------

// Letters and digits only, compatibility-normalised and case-folded: what survives typesetting
// (hyphenation, justification, ligatures, upper-case headings, list markers, spacing).
std::string letters(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCCasefoldInstance(status);
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  icu::UnicodeString folded = U_SUCCESS(status) ? nfkc->normalize(in, status) : in;
  if (U_FAILURE(status)) {
    folded = in;
  }
  std::string out;
  out.reserve(utf8.size());
  for (int32_t i = 0; i < folded.length();) {
    const UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    if (u_isalnum(c)) {
      text::appendUtf8(out, static_cast<char32_t>(c));
    }
  }
  return out;
}

// Drops the page number, drawn last on its page, from the page's text.
std::string_view withoutPageNumber(std::string_view page, int number) {
  std::size_t end = page.find_last_not_of(" \t\r\n\f");
  if (end == std::string_view::npos) {
    return page;
  }
  std::size_t start = page.find_last_of(" \t\r\n\f", end);
  start = start == std::string_view::npos ? 0 : start + 1;
  if (page.substr(start, end + 1 - start) == std::to_string(number)) {
    return page.substr(0, start);
  }
  return page;
}

struct PdfLabel {
  std::size_t offset; // in PdfUnit::text
  std::size_t length;
  std::size_t note; // index into the footnotes
};

struct PdfUnit {
  std::string text; // letters()
  std::string where;
  std::string source;             // for messages
  std::vector<std::size_t> notes; // first referenced here
  std::vector<PdfLabel> labels;   // every reference's label in the text
};

class PdfMatcher {
public:
  PdfMatcher(const Manuscript& m, const std::vector<std::string>& pages, const PdfOptions& pdf) {
    for (std::size_t p = 0; p < pages.size(); ++p) {
      pageStarts_.push_back(stream_.size());
      const int number = static_cast<int>(p + 1);
      // A page without a drawn number may end in that number as text ("Part 1" on page 1).
      stream_ += letters(showsPageNumber(pdf, number) ? withoutPageNumber(pages[p], number)
                                                      : std::string_view(pages[p]));
    }
    std::map<std::string, std::size_t> noteByLabel;
    for (const auto& entry : footnoteEntries(m)) {
      noteByLabel[entry.label] = notes_.size();
      notes_.push_back({letters(entry.label + entry.body),
                        chapterName(m, entry.chapter) + ", footnote " + entry.label,
                        entry.body,
                        {},
                        {}});
    }
    std::set<std::string> seen;
    for (const auto& u : textUnits(m)) {
      PdfUnit unit{letters(u.prefix), unitWhere(m, u), blockText(*u.block, false), {}, {}};
      std::string text;
      for (const auto& n : u.block->content) {
        if (n.type == NodeType::Text) {
          text += n.text;
        } else if (n.type == NodeType::FootnoteReference) {
          unit.text += letters(text);
          text.clear();
          const std::size_t note = noteByLabel[n.label];
          unit.labels.push_back({unit.text.size(), letters(n.label).size(), note});
          unit.text += letters(n.label);
          if (seen.insert(n.label).second) {
            unit.notes.push_back(note);
          }
        }
      }
      unit.text += letters(text);
      if (!unit.text.empty() || !unit.notes.empty()) {
        units_.push_back(std::move(unit));
      }
    }
  }

  std::vector<std::string> run() {
    std::vector<std::size_t> pending; // footnotes referenced, not yet met at a page foot
    std::size_t k = 0;
    bool entered = false;
    while (k < units_.size()) {
      const PdfUnit& unit = units_[k];
      if (!entered) {
        pending.insert(pending.end(), unit.notes.begin(), unit.notes.end());
        entered = true;
      }
      const std::size_t start = pos_;
      std::size_t i = 0;
      std::size_t label = 0;
      while (i < unit.text.size()) {
        while (label < unit.labels.size() && unit.labels[label].offset < i) {
          ++label;
        }
        // A page's footnotes interrupt the text that runs on to the next page. They are taken
        // first: a footnote starting with the same digit as the text would otherwise lose its
        // first character to the text.
        if (takePendingNote(pending)) {
          continue;
        }
        if (pos_ < stream_.size() && stream_[pos_] == unit.text[i]) {
          ++pos_, ++i;
        } else if (label < unit.labels.size() && unit.labels[label].offset == i) {
          // The reference number is not in the text: its footnote was lost.
          const std::size_t note = unit.labels[label].note;
          diff_.add(notes_[note].where +
                    ": footnote missing from the file: " + quote(notes_[note].source));
          std::erase(pending, note);
          i += unit.labels[label].length;
        } else {
          break;
        }
      }
      if (i == unit.text.size()) {
        ++k, entered = false;
        continue;
      }
      const std::string page = "page " + std::to_string(pageAt(pos_));
      if (i == 0 && k > 0 && startsWith(pos_, units_[k - 1])) {
        diff_.add(units_[k - 1].where + ": paragraph duplicated (" + page +
                  "): " + quote(units_[k - 1].source));
        pos_ += units_[k - 1].text.size(); // and match this unit again after the copy
      } else if (i == 0 && (pos_ == stream_.size() ||
                            (k + 1 < units_.size() && startsWith(pos_, units_[k + 1])))) {
        diff_.add(unit.where + ": paragraph missing from the file (" + page +
                  "): " + quote(unit.source));
        ++k, entered = false;
      } else {
        diff_.add(unit.where + ": text differs on " + page + ": expected " + quote(unit.source) +
                  ", found " + quote(streamAt(pos_)));
        // Go on where the next paragraph starts whole, if it does.
        const std::size_t at = k + 1 < units_.size() && units_[k + 1].text.size() >= 8
                                   ? stream_.find(units_[k + 1].text, start)
                                   : std::string::npos;
        if (at == std::string::npos) {
          return diff_.take();
        }
        pos_ = at;
        ++k, entered = false;
      }
    }
    while (takePendingNote(pending)) {
    }
    for (std::size_t n : pending) {
      diff_.add(notes_[n].where + ": footnote missing from the file: " + quote(notes_[n].source));
    }
    if (pos_ < stream_.size()) {
      diff_.add("page " + std::to_string(pageAt(pos_)) +
                ": text not in the manuscript: " + quote(streamAt(pos_)));
    }
    return diff_.take();
  }

private:
  bool takePendingNote(std::vector<std::size_t>& pending) {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      const std::string& text = notes_[*it].text;
      if (pos_ < stream_.size() && !text.empty() && stream_[pos_] == text[0] &&
          stream_.compare(pos_, text.size(), text) == 0) {
        pos_ += text.size();
        pending.erase(it);
        return true;
      }
    }
    return false;
  }

  // Up to 60 bytes of the stream from `at`, ending on a character boundary.
  std::string streamAt(std::size_t at) const {
    std::size_t end = std::min(stream_.size(), at + 60);
    while (end < stream_.size() && (static_cast<unsigned char>(stream_[end]) & 0xC0) == 0x80) {
      ++end;
    }
    return stream_.substr(at, end - at);
  }

  bool startsWith(std::size_t at, const PdfUnit& unit) const {
    return !unit.text.empty() && stream_.compare(at, unit.text.size(), unit.text) == 0;
  }

  int pageAt(std::size_t offset) const {
    auto it = std::upper_bound(pageStarts_.begin(), pageStarts_.end(), offset);
    return static_cast<int>(it - pageStarts_.begin());
  }

  std::string stream_;
  std::vector<std::size_t> pageStarts_;
  std::vector<PdfUnit> units_;
  std::vector<PdfUnit> notes_;
  std::size_t pos_ = 0;
  Differences diff_;
};

} // namespace

Result<ExportFormat> parseExportFormat(std::string_view name) {
  for (const auto& r : kFormats) {
    if (r.name == name) {
      return r.format;
    }
  }
  return Error::invalid("format must be pdf, epub, docx, markdown or html");
}

const char* formatName(ExportFormat format) {
  return row(format).name;
}
const char* formatLabel(ExportFormat format) {
  return row(format).label;
}
const char* fileExtension(ExportFormat format) {
  return row(format).extension;
}
const char* mediaType(ExportFormat format) {
  return row(format).mediaType;
}

Result<ExportFormat> sniffFormat(std::string_view bytes) {
  if (bytes.substr(0, 5) == "%PDF-") {
    return ExportFormat::Pdf;
  }
  if (bytes.substr(0, 4) == "PK\x03\x04") {
    if (bytes.substr(30, 28) == "mimetypeapplication/epub+zip") {
      return ExportFormat::Epub;
    }
    return ExportFormat::Docx;
  }
  std::string_view head = bytes.substr(0, 512);
  if (head.find("<!DOCTYPE html") != std::string_view::npos ||
      head.find("<html") != std::string_view::npos) {
    return ExportFormat::Html;
  }
  if (text::isValidUtf8(bytes)) {
    return ExportFormat::Markdown;
  }
  return Error::invalid("This file is not a PDF, EPUB, DOCX, Markdown or HTML export.");
}

Result<std::vector<std::string>> verifyExport(const Manuscript& prepared, ExportFormat format,
                                              std::string_view bytes, const PdfOptions& pdf) {
  switch (format) {
  case ExportFormat::Pdf: {
    auto pages = readPdfPages(bytes);
    if (!pages.ok()) {
      return pages.error();
    }
    return PdfMatcher(prepared, *pages, pdf).run();
  }
  case ExportFormat::Epub:
  case ExportFormat::Docx: {
    auto file =
        format == ExportFormat::Epub ? readEpub(std::string(bytes)) : readDocx(std::string(bytes));
    if (!file.ok()) {
      return file.error();
    }
    return compareReadBack(prepared, *file);
  }
  case ExportFormat::Markdown:
    return compareReadBack(prepared, readDocumentTree(content::markdownToDocument(bytes)));
  case ExportFormat::Html: {
    std::string_view page = bytes.substr(0, bytes.find(kHtmlFootnotesMark));
    return compareReadBack(prepared, readDocumentTree(content::htmlToDocument(page)));
  }
  }
  return std::vector<std::string>{};
}

Result<std::string> exportManuscript(const Manuscript& manuscript, ExportFormat format,
                                     const PdfOptions& pdf) {
  const Manuscript prepared = prepareForExport(manuscript);
  Result<std::string> file = std::string{};
  switch (format) {
  case ExportFormat::Pdf:
    file = renderPdf(prepared, pdf);
    break;
  case ExportFormat::Epub:
    file = renderEpub(prepared);
    break;
  case ExportFormat::Docx:
    file = renderDocx(prepared);
    break;
  case ExportFormat::Markdown:
    file = renderMarkdown(prepared);
    break;
  case ExportFormat::Html:
    file = renderHtml(prepared);
    break;
  }
  if (!file.ok()) {
    return file.error();
  }
  auto differences = verifyExport(prepared, format, *file, pdf);
  if (!differences.ok()) {
    return Error::internal(std::string("The exported ") + formatLabel(format) +
                           " could not be read back: " + differences.error().message);
  }
  if (!differences->empty()) {
    std::string message = std::string("The exported ") + formatLabel(format) +
                          " does not match the manuscript: " + differences->front();
    if (differences->size() > 1) {
      message += " (and " + std::to_string(differences->size() - 1) + " more)";
    }
    return Error::internal(std::move(message));
  }
  return file;
}

} // namespace wrendle::manuscript
