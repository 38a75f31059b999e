#include "content/positions.hpp"

#include "base/text.hpp"

#include <algorithm>

namespace wrendle::content {

PositionMap::PositionMap(const Document& doc) {
  size_t pos = 0;
  for (const auto& child : doc.content) {
    walk(child, pos);
  }
  docSize_ = pos;
}

void PositionMap::walk(const Node& node, size_t& pos) {
  if (isLeaf(node.type)) {
    pos += 1;
    return;
  }
  if (!isTextblock(node.type)) {
    pos += 1;
    for (const auto& c : node.content) {
      walk(c, pos);
    }
    pos += 1;
    return;
  }
  if (!blocks_.empty()) {
    text_ += "\n\n";
  }
  size_t offset = segments_.empty() ? 0
                                    : segments_.back().textOffset + segments_.back().textLength +
                                          (blocks_.empty() ? 0 : 2);
  blocks_.push_back({text_.size(), 0, segments_.size()});
  pos += 1; // the block's opening
  // An empty marker segment at the block's start keeps empty blocks addressable.
  segments_.push_back({offset, 0, pos, 0});
  for (const auto& c : node.content) {
    Segment s{offset, 0, pos, 1};
    if (c.type == NodeType::Text) {
      s.textLength = s.positionLength = wrendle::text::utf16Length(c.text);
      text_ += c.text;
    } else if (c.type == NodeType::HardBreak) {
      s.textLength = 1;
      text_ += '\n';
    }
    segments_.push_back(s);
    offset += s.textLength;
    pos += s.positionLength;
  }
  blocks_.back().byteEnd = text_.size();
  pos += 1; // the block's closing
}

std::optional<size_t> PositionMap::positionAt(size_t textOffset) const {
  if (segments_.empty()) {
    return textOffset == 0 ? std::optional<size_t>(0) : std::nullopt;
  }
  const Segment& last = segments_.back();
  if (textOffset > last.textOffset + last.textLength) {
    return std::nullopt;
  }
  // The last segment starting at or before the offset.
  auto it = std::upper_bound(segments_.begin(), segments_.end(), textOffset,
                             [](size_t off, const Segment& s) { return off < s.textOffset; });
  const Segment& s = *(it - 1);
  size_t within = std::min(textOffset - s.textOffset, s.textLength);
  return s.position + within;
}

std::optional<size_t> PositionMap::offsetAt(size_t position) const {
  if (position > docSize_) {
    return std::nullopt;
  }
  auto it = std::upper_bound(segments_.begin(), segments_.end(), position,
                             [](size_t p, const Segment& s) { return p < s.position; });
  if (it == segments_.begin()) {
    return 0;
  }
  const Segment& s = *(it - 1);
  size_t within = std::min(position - s.position, s.positionLength);
  return s.textOffset + std::min(within, s.textLength);
}

std::optional<std::pair<size_t, size_t>> PositionMap::findInBlocks(std::string_view needle,
                                                                   size_t occurrence) const {
  if (needle.empty() || occurrence == 0) {
    return std::nullopt;
  }
  size_t seen = 0;
  for (const auto& b : blocks_) {
    std::string_view blockText(text_.data() + b.byteStart, b.byteEnd - b.byteStart);
    for (size_t at = blockText.find(needle); at != std::string_view::npos;
         at = blockText.find(needle, at + 1)) {
      if (++seen < occurrence) {
        continue;
      }
      size_t blockOffset = segments_[b.firstSegment].textOffset;
      size_t from = blockOffset + wrendle::text::utf16Length(blockText.substr(0, at));
      size_t to = from + wrendle::text::utf16Length(needle);
      auto fromPos = positionAt(from);
      auto toPos = positionAt(to);
      if (!fromPos || !toPos) {
        return std::nullopt;
      }
      // A footnote reference right after the match stays outside it.
      auto seg = std::upper_bound(segments_.begin(), segments_.end(), to,
                                  [](size_t off, const Segment& s) { return off < s.textOffset; });
      while (seg != segments_.begin() && (seg - 1)->textOffset == to &&
             seg - 1 != segments_.begin() && (seg - 2)->textOffset + (seg - 2)->textLength == to) {
        --seg;
        toPos = std::min(*toPos, (seg - 1)->position + (seg - 1)->positionLength);
      }
      return std::make_pair(*fromPos, *toPos);
    }
  }
  return std::nullopt;
}

} // namespace wrendle::content
