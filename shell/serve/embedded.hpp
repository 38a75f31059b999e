// What the build embeds into the executable besides the asset tree.
#pragma once

#include <string_view>

namespace wrendle::shell::serve {

// The bridge object's source, injected into the main frame before any page script.
std::string_view shellInternalsScript();

} // namespace wrendle::shell::serve
