// The page the browser shows once the identity provider has sent the author back to us.
#pragma once

#include <string_view>

namespace wrendle::shell::signin {

// Served with this type.
inline constexpr std::string_view kCallbackPageType = "text/html; charset=utf-8";

// A small self-contained HTML document (UTF-8, English): "You're signed in." under the Wrendle
// mark, in the system's light or dark colours, fading in unless reduced motion is asked for; it
// tries to close its tab 1,200 ms after loading. It loads nothing else.
std::string_view callbackPage() noexcept;

} // namespace wrendle::shell::signin
