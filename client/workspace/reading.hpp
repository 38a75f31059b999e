// The combined reading view, shown when more than one document is selected: each selected
// document with its status, title and text, in selection order, and the word and character
// counts of their texts joined with blank lines (counted as the status line counts).
#pragma once

#include "base/json.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace wrendle::client::workspace {

struct ReadingDocument {
  std::string id;
  std::string title;
  std::string status;
  std::string text; // `contentText`
  bool operator==(const ReadingDocument&) const = default;
};

struct ReadingView {
  std::vector<ReadingDocument> documents;
  std::size_t words = 0;
  std::size_t characters = 0;
};

// The selected documents of a `Project` record (ids that are not documents of it are skipped)
// and the counts of their texts joined with "\n\n".
ReadingView combinedReading(const json& project, const std::vector<std::string>& selectedIds);

} // namespace wrendle::client::workspace
