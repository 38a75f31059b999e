// The plain text of a document (`contentText`): block texts separated by blank lines, then the
// footnote section. Also the reverse step that completes footnote references from it on load.
#pragma once

#include "content/document.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace wrendle::content {

// The text the editor shows: each textblock's text (hard breaks as line feeds, footnote
// references as nothing), textblocks separated by "\n\n"; rules and page breaks add nothing.
std::string editorText(const Document& doc);

struct Footnote {
  std::string id;
  std::string body;
};

// The footnotes of a document: references with both an id and a body, each id once, in
// document order.
std::vector<Footnote> collectFootnotes(const Document& doc);

// `contentText`: editorText plus, when the document holds footnotes, the section
// "\n\nFootnotes:\n\n[1] body\n\n[2] body" after the text with trailing white space removed.
std::string contentText(const Document& doc);

// Completes, in document order, each footnote reference that lacks an id, body or label, from
// the footnote section of the stored `contentText`: a missing id becomes "fallback-" and the
// ordinal, a missing body the ordinal's entry (when there is one), a missing label the ordinal.
Document completeFootnotes(Document doc, std::string_view storedContentText);

} // namespace wrendle::content
