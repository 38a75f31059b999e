// Verified export: render a manuscript in one format, read the file back and compare its text
// with the manuscript, paragraph by paragraph, before anyone receives it.
//
//   format    read back through                    compared
//   pdf       poppler (text of each page)          letters and digits of every paragraph in
//                                                  order, footnotes at the foot of a page
//   epub      our reader (OPF spine, XHTML)        paragraph texts; footnotes per reference
//   docx      our reader (document, footnotes)     paragraph texts; footnotes per reference
//   markdown  the content format's reader          paragraph texts; footnotes per reference
//   html      the content format's reader          paragraph texts; footnotes per reference
#pragma once

#include "base/result.hpp"
#include "manuscript/export/manuscript.hpp"
#include "manuscript/export/pdf_style.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace wrendle::manuscript {

enum class ExportFormat { Pdf, Epub, Docx, Markdown, Html };

// pdf, epub, docx, markdown, html.
Result<ExportFormat> parseExportFormat(std::string_view name);
const char* formatName(ExportFormat format);    // "pdf"
const char* formatLabel(ExportFormat format);   // "PDF", "EPUB", "DOCX", "Markdown", "HTML"
const char* fileExtension(ExportFormat format); // ".pdf"
const char* mediaType(ExportFormat format);     // "application/pdf"

// The format of an exported file, from its first bytes (and, for ZIP files, its parts);
// Invalid when it is none of ours.
Result<ExportFormat> sniffFormat(std::string_view bytes);

// Renders `manuscript` (not yet prepared; footnotes are numbered here) and reads the result
// back. Fails with Internal "The exported PDF does not match the manuscript: …" naming the
// first difference (and how many more there are) instead of returning a broken file; with
// Internal when a renderer fails.
Result<std::string> exportManuscript(const Manuscript& manuscript, ExportFormat format,
                                     const PdfOptions& pdf = {});

// Reads an exported file back and lists each difference from a prepared manuscript
// ("chapter 2 “Storm”, paragraph 4: missing from the file: “It was…”"); empty when they agree.
// A PDF's page numbers are skipped on the pages where `pdf` draws them (showsPageNumber).
// Fails with Invalid when the file cannot be read as `format` at all.
Result<std::vector<std::string>> verifyExport(const Manuscript& prepared, ExportFormat format,
                                              std::string_view bytes, const PdfOptions& pdf = {});

// At most this many differences are listed; the last line then says how many more there were.
inline constexpr std::size_t kMaxListedDifferences = 20;

} // namespace wrendle::manuscript
