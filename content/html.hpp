// The HTML form of a document, used for copy, paste and export.
//
//   paragraph   <p style="text-align: X;">     heading  <hN style="…">   blockquote <blockquote>
//   bulletList  <ul>    orderedList <ol start="N"> (start omitted when 1)    listItem <li>
//   codeBlock   <pre><code class="language-X">    horizontalRule <hr>      hardBreak <br>
//   pageBreak   <div data-wrendle-page-break="true" data-wrendle-break-kind="page|section"
//                    data-label="Page break|Section break" class="wrendle-page-break"
//                    contenteditable="false"></div>
//   footnoteReference <sup data-wrendle-footnote="true" data-footnote-id data-footnote-body
//                    data-footnote-label class="wrendle-footnote-reference" title>label</sup>
//   marks       <strong> <em> <s> <code> <u> <mark> <sub> <sup> <a href>
#pragma once

#include "content/document.hpp"

#include <string>
#include <string_view>

namespace wrendle::content {

// Writes the document as HTML, as the editor's serialiser does. A footnote reference with an
// empty label shows its ordinal among all references of the document.
std::string documentToHtml(const Document& doc);

// Reads pasted or stored HTML into a tree; never fails. Elements without a meaning here are
// transparent (their content is kept), white space collapses outside <pre>, nesting deeper than
// kMaxDepth is flattened.
Document htmlToDocument(std::string_view html);

} // namespace wrendle::content
