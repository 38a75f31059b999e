// A manuscript ready to render: its title, author and language, and its chapters in reading
// order, each a document tree with footnotes numbered across the whole manuscript.
//
// Every renderer reads this one value; the read-back check compares what a renderer wrote with
// the text units listed here (textUnits), so both sides agree on what "a paragraph" is.
#pragma once

#include "base/result.hpp"
#include "content/document.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::manuscript {

struct Chapter {
  std::string title; // its first heading's text, or the name it was given
  content::Document doc;
};

struct Manuscript {
  std::string title;
  std::string author;
  std::string language = "en"; // BCP 47 tag; picks the hyphenation dictionary
  std::vector<Chapter> chapters;
};

// A chapter from Markdown in the content format; `fallbackTitle` names it when it has no
// heading.
Chapter chapterFromMarkdown(std::string_view markdown, std::string fallbackTitle);

// Reads a chapter file (Markdown); its file name without extension is the fallback title.
// Fails with Io when the file cannot be read and Invalid when it is not UTF-8 or too large.
Result<Chapter> readChapterFile(const std::filesystem::path& path);

// Gives every footnote reference a label counting from 1 across the manuscript and an id that
// is unique across chapters; references without a body are removed (there is nothing to show).
// Every renderer expects its input prepared this way.
Manuscript prepareForExport(Manuscript manuscript);

// The text of one textblock as a reader sees it: hard breaks as blanks, footnote references as
// their label when `withLabels`, else as nothing; runs of white space collapsed, ends trimmed.
std::string blockText(const content::Node& block, bool withLabels);

// One paragraph-like unit of the manuscript: a heading, paragraph or code block with text.
struct TextUnit {
  std::size_t chapter = 0;   // index into Manuscript::chapters
  std::size_t paragraph = 0; // 1-based among the chapter's units
  content::NodeType type = content::NodeType::Paragraph;
  std::string prefix; // list marker the PDF prints before the first unit of an item ("3.")
  const content::Node* block = nullptr;
};

// The textblocks of a manuscript in reading order, empty ones left out.
std::vector<TextUnit> textUnits(const Manuscript& manuscript);

struct FootnoteEntry {
  std::size_t chapter = 0;
  std::string label;
  std::string body;
};

// The footnotes of a prepared manuscript in reading order, each label once.
std::vector<FootnoteEntry> footnoteEntries(const Manuscript& manuscript);

// Collapses runs of white space to one blank and trims the ends.
std::string collapseSpace(std::string_view text);

// "chapter 2 “The Storm”" — how messages name a place in the manuscript.
std::string chapterName(const Manuscript& manuscript, std::size_t chapter);

} // namespace wrendle::manuscript
