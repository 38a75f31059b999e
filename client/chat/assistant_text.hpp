// The assistant's text as a tree of typed blocks the page draws without a Markdown parser of its
// own. Raw HTML never reaches the page: HTML in the text stays text.
//
// The result is a JSON array of top-level blocks. Every block and inline is an object with a
// `type`; the top-level blocks also carry `key`.
//
// | type (block)    | members                                                                  |
// |-----------------|--------------------------------------------------------------------------|
// | `paragraph`     | `content`: inlines                                                       |
// | `heading`       | `level` (1-6), `content`: inlines                                        |
// | `list`          | `ordered`, `start` (ordered only), `tight`, `items`: list of `item`      |
// | `item`          | `content`: blocks; `checked` (true/false) only on a task item            |
// | `quote`         | `content`: blocks                                                        |
// | `code`          | `language` (lower case, "" when none), `text`, `startLine` (>= 1),       |
// |                 | `lineNumbers` (false when the fence's info says `noLineNumbers`)         |
// | `table`         | `align`: per column "left" / "center" / "right" / null; `head`: cells;   |
// |                 | `rows`: list of cells; a cell is a list of inlines                       |
// | `thematicBreak` | none                                                                     |
//
// | type (inline)   | members                                                                  |
// |-----------------|--------------------------------------------------------------------------|
// | `text`          | `text` (a soft line break is "\n")                                       |
// | `strong`, `em`, `strike` | `content`: inlines                                              |
// | `code`          | `text`                                                                   |
// | `link`          | `href`, `inert` (true: clicking does nothing), `content`: inlines        |
// | `image`         | `src`, `alt`                                                             |
// | `break`         | none (a hard line break)                                                 |
//
// `key` is a hash of the block's content, with "-2", "-3"... on later blocks of equal content: a
// block keeps its key while text arrives after it, so the page redraws only blocks that changed.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace wrendle::client::chat {

/// The blocks of `text` (UTF-8 Markdown; invalid bytes pass through as they are). With
/// `streaming`, the unfinished end of the text is repaired first: open bold, italic,
/// strike-through and code spans are closed, an unfinished image is left out and a link whose
/// address is still arriving is `inert`. Never fails; empty text gives an empty array.
nlohmann::json assistantBlocks(std::string_view text, bool streaming);

} // namespace wrendle::client::chat
