// The project language "Detected (…)" shows when a project's language is `auto`.
#pragma once

#include "base/json.hpp"

#include <string>
#include <string_view>

namespace wrendle::client::workspace {

// The language of a text by its marker words: the first 6000 characters (UTF-16 units),
// lower-cased; for each language the non-overlapping occurrences of its ten marker words, each
// between single blanks, added up; the highest sum wins, ties in the order it, en, fr, es, de,
// pt. A blank text or a highest sum of 0 answers "auto".
std::string detectLanguage(std::string_view text);

// detectLanguage over the `contentText` of every record of the project's `documents`, joined
// with blanks (only as much as the first 6000 characters need).
std::string detectProjectLanguage(const json& project);

} // namespace wrendle::client::workspace
