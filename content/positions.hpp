// Editor positions as the rich-text editor counts them: every node opens and closes with one
// position (leaves take one), text takes one per UTF-16 code unit. Maps them to and from offsets
// (UTF-16 units) in the editor text, where textblocks are separated by "\n\n", hard breaks are
// "\n" and footnote references take no text — what notes, search and evidence anchor on.
#pragma once

#include "content/document.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::content {

class PositionMap {
public:
  explicit PositionMap(const Document& doc);

  // The editor text (UTF-8), as editorText() gives it.
  const std::string& text() const { return text_; }
  // Size of the document's content in positions (the largest valid position).
  size_t docSize() const { return docSize_; }

  // The position of a UTF-16 offset in text(); an offset inside a block separator maps to the end
  // of the block before it. Nullopt past the end of the text.
  std::optional<size_t> positionAt(size_t textOffset) const;
  // The UTF-16 offset in text() of a position; a position between blocks maps to the end of the
  // text before it. Nullopt past docSize().
  std::optional<size_t> offsetAt(size_t position) const;

  // The positions of the n-th (from 1) occurrence of `needle` (UTF-8) counted inside single
  // textblocks in document order; a match never spans two blocks.
  std::optional<std::pair<size_t, size_t>> findInBlocks(std::string_view needle,
                                                        size_t occurrence) const;

private:
  struct Segment {
    size_t textOffset; // UTF-16 offset in text_
    size_t textLength; // UTF-16 units of text
    size_t position;   // editor position where it starts
    size_t positionLength;
  };
  struct Block {
    size_t byteStart, byteEnd; // its text in text_
    size_t firstSegment;
  };
  std::string text_;
  size_t docSize_ = 0;
  std::vector<Segment> segments_; // in document order; offsets and positions both ascend
  std::vector<Block> blocks_;

  void walk(const Node& node, size_t& pos);
};

} // namespace wrendle::content
