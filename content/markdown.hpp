// The Markdown form of a document: the writer used by the Markdown views, version previews and
// copying, and the reader that turns Markdown back into a tree.
//
// Extensions beyond CommonMark (with strike-through):
//   <u>…</u> underline, ==…== highlight, <sup>…</sup> superscript, <sub>…</sub> subscript,
//   [^label] footnote reference with a "[^label]: body" definition line after the body,
//   <!-- wrendle-page-break --> / <!-- wrendle-section-break --> on a line of their own,
//   <div style="text-align: center"> … </div> around an aligned paragraph or heading,
//   <!-- wrendle-note:id text --> hidden notes (removed on reading).
#pragma once

#include "content/document.hpp"

#include <string>
#include <string_view>

namespace wrendle::content {

// Writes the document as Markdown; never fails.
std::string documentToMarkdown(const Document& doc);

// Reads Markdown into a tree; never fails (every input is some Markdown). Hidden note comments
// are removed; nesting deeper than kMaxDepth is flattened into the deepest allowed block.
Document markdownToDocument(std::string_view markdown);

} // namespace wrendle::content
