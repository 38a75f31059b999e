// Reading exported files back into text for the export check: the paragraphs in reading order
// and the footnote bodies in the order of their references (one per reference).
#pragma once

#include "base/result.hpp"
#include "content/document.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace wrendle::manuscript {

struct ReadBack {
  std::vector<std::string> paragraphs; // white space collapsed, empty ones left out
  std::vector<std::string> footnotes;  // one per reference, in reference order
};

// DOCX: every w:p of the document part; footnote references resolved through the footnotes
// part. Invalid when the file is not a readable DOCX.
Result<ReadBack> readDocx(std::string bytes);

// EPUB: the XHTML documents of the spine in order; p, h1-h6 and pre outside footnote asides;
// noteref links resolved to their asides. Invalid when the file is not a readable EPUB.
Result<ReadBack> readEpub(std::string bytes);

// A tree read by the content format's Markdown or HTML reader.
ReadBack readDocumentTree(const content::Document& doc);

// The text of each page of a PDF in the order it was drawn. Invalid when poppler cannot open
// the bytes.
Result<std::vector<std::string>> readPdfPages(std::string_view bytes);

} // namespace wrendle::manuscript
