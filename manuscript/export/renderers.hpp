// The renderers: one function per format, each from a manuscript prepared by prepareForExport
// to the bytes of the file. They check nothing about their output; exportManuscript
// (export.hpp) reads every file back before handing it over.
#pragma once

#include "base/result.hpp"
#include "manuscript/export/manuscript.hpp"
#include "manuscript/export/pdf_style.hpp"

#include <string>

namespace wrendle::manuscript {

// Typeset with Pango on Cairo's PDF surface: embedded font subsets, selectable text, an outline
// of the chapters. Fails with Internal when Cairo reports an error.
Result<std::string> renderPdf(const Manuscript& manuscript, const PdfOptions& options);

// EPUB 3: package document, navigation document, a generated cover and one XHTML file per
// chapter, footnotes as EPUB footnote asides.
Result<std::string> renderEpub(const Manuscript& manuscript);

// DOCX: heading styles, character formatting, real footnotes, page and section breaks.
Result<std::string> renderDocx(const Manuscript& manuscript);

// The chapters as one document in the content format's Markdown, or as one HTML page with the
// footnotes listed at its end.
std::string renderMarkdown(const Manuscript& manuscript);
std::string renderHtml(const Manuscript& manuscript);

// All chapters as one tree, footnotes numbered across it (the single-document formats).
content::Document combinedDocument(const Manuscript& manuscript);

} // namespace wrendle::manuscript
