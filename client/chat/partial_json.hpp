// The best reading of JSON text that has only partly arrived: a tool call's arguments while they
// stream. What has arrived is read as far as it goes and everything still open is closed:
//
//   {"title": "Chap          → {"title": "Chap"}
//   {"ids": [1, 2            → {"ids": [1, 2]}
//   {"title": "A", "doc      → {"title": "A"}        a key without its value is left out
//   {"done": tr              → {"done": true}        a literal's beginning reads as the literal
//   {"n": 12.                → {"n": 12}             a number reads as far as it is a number
//   [1, "a\u00               → [1, "a"]              an unfinished escape is left out
//
// nullopt when nothing can be read yet (empty or blank text, `{"a": -`) or when the text is not
// the beginning of any JSON value (then the caller keeps its earlier reading).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace wrendle::client::chat {

std::optional<nlohmann::json> readPartialJson(std::string_view text);

} // namespace wrendle::client::chat
