// What one converted file becomes, and the title rules every converter shares.
#pragma once

#include "content/document.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace wrendle::manuscript {

struct ImportedDocument {
  std::string title;
  content::Document content; // a doc of the editor's schema
  std::string contentText;
};

// Why a file was not converted, in the words the author reads ("The file is empty.").
struct ImportSkip {
  std::string reason;
};

using FileConversion = std::variant<ImportedDocument, ImportSkip>;

// Runs of white space (the page's \s) become one blank; the result is trimmed.
std::string collapseWhitespace(std::string_view text);

// A title as shown in the navigator: white space collapsed; longer than 90 characters (UTF-16
// units, as the page counts) becomes the first 87, trimmed, followed by "...".
std::string shortenTitle(std::string_view text);

// The title a file name gives when the content has none: the name without the given
// extensions (any case), runs of "-" and "_" as blanks, shortened; "Imported document" when
// nothing is left.
std::string titleFromHint(std::string_view hint,
                          std::initializer_list<std::string_view> extensions);

// Every text node's text below a node, in order (no separators).
std::string nodeText(const content::Node& node);

} // namespace wrendle::manuscript
