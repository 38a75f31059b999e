// Text and Markdown files into documents.
#pragma once

#include "manuscript/import/imported_document.hpp"

#include <string_view>

namespace wrendle::manuscript {

// Whether a file is read as Markdown: its path ends in .md, .markdown, .mdown or .mkdn (any
// case), or the text has a line "# Heading" (one to six #), a list item ("- x", "* x", "+ x"
// or "1. x" after up to three blanks), a link [text](target) or a bold run (**x** or __x__).
bool looksLikeMarkdown(std::string_view path, std::string_view text);

// Converts decoded UTF-8 text. A leading byte-order mark goes and line ends become LF.
// Markdown is read by the content format's Markdown reader, so emphasis, lists, quotes,
// footnotes and page breaks survive. Plain text becomes one paragraph per piece between blank
// lines, line feeds inside a piece read as blanks. The title is the first heading's text, else
// the first block with text, else the title hint without .md, .markdown or .txt.
ImportedDocument convertText(std::string_view titleHint, std::string_view text, bool markdown);

} // namespace wrendle::manuscript
