#pragma once

#include <optional>
#include <string_view>

namespace wrendle::shell::serve {

// The Content-Type for a file extension (the text after the last dot of the last path
// component), compared exactly and case-sensitively; anything unknown is
// "application/octet-stream".
std::string_view content_type(std::optional<std::string_view> extension);

// The extension of a path's last component, if it has a dot.
std::optional<std::string_view> extensionOf(std::string_view path);

} // namespace wrendle::shell::serve
