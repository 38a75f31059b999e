// The reading conversion of one file: which files are refused and why, the binary test, strict
// UTF-8, then the converter that fits. Loose files (chosen or dropped) and entries of a folder
// ZIP follow slightly different rules, both here.
//
//   extension            loose file                             ZIP entry
//   .doc .rtf .pdf       skipped with the reason of that format  same
//   .scriv .ulyz .pages
//   .docx                DOCX when binary, else as text          DOCX
//   .md .markdown .mdown as text (Markdown)                      same
//   .mkdn .txt .text     as text (Markdown test decides)         same
//   other extensions     as text unless binary                   skipped ("Only Markdown, …")
//   no extension         as text unless binary                   as text unless binary
#pragma once

#include "manuscript/import/imported_document.hpp"

#include <string>
#include <string_view>

namespace wrendle::manuscript {

// Binary test: within the first 4,096 bytes, any zero byte, or more than 8% of bytes below 7 or
// between 15 and 31.
bool looksBinary(std::string_view bytes);

// Converts one loose file. `path` is its normalised import path; its last segment is the title
// hint.
FileConversion convertLooseFile(std::string_view path, std::string bytes);

// Converts one entry of a folder ZIP (its normalised path, common root already stripped).
FileConversion convertArchiveEntry(std::string_view path, std::string bytes);

} // namespace wrendle::manuscript
