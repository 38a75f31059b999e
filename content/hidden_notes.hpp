// Hidden notes in the Markdown form: `<!-- wrendle-note:ID TEXT -->` comments placed after the
// passage a note quotes, and removed again when Markdown is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wrendle::content {

struct HiddenNote {
  std::string id;
  std::string quote; // the annotated passage's text
  std::string body;  // the note
  bool ignored = false;
};

// The comment for one note: white space runs in the body become one blank, the body is trimmed
// and every "-->" in it is written "--&gt;" so the comment cannot end early.
std::string hiddenNoteComment(std::string_view id, std::string_view body);

// Places each note that is not ignored, in list order: one blank and its comment right after
// the first occurrence of its trimmed quote, or after a blank line at the end when the quote is
// empty or does not occur.
std::string placeHiddenNotes(std::string markdown, const std::vector<HiddenNote>& notes);

// Removes every note comment (`<!--`, optional blanks, `wrendle-note:` … `-->`): a comment on a
// line of its own goes with its line feed, one placed after a passage with the blank before it.
std::string removeHiddenNotes(std::string_view markdown);

} // namespace wrendle::content
