// The tree's JSON form (`contentJson`): reading with validation and writing byte for byte as
// the editor's own toJSON writes it (attribute defaults present, keys in schema order).
#pragma once

#include "base/result.hpp"
#include "content/document.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace wrendle::content {

// Parses `contentJson` text. Fails with ErrorKind::Invalid on malformed JSON, an unknown node or
// mark type, a node where the schema allows none (text among blocks, a block inside a paragraph),
// an empty text node or nesting deeper than kMaxDepth. Attribute values that are out of range
// read as their defaults (a heading level outside 1..6 reads as 3); unknown attributes are
// ignored; an empty container gets one empty paragraph, as the editor would fill it.
Result<Document> documentFromJson(std::string_view json);

// The document a stored `contentJson` opens as: the parsed tree, or the empty document when
// the text is missing, blank or fails to parse.
Document readContentJson(std::optional<std::string_view> json);

// Writes the tree as compact JSON, identical to the editor's JSON.stringify(doc.toJSON()).
std::string documentToJson(const Document& doc);

} // namespace wrendle::content
