// Which addresses the page may hand to the desktop's default handler.
#pragma once

#include <string_view>

namespace wrendle::shell {

// True for http, https, mailto and tel URLs (scheme compared case-insensitively).
bool isOpenableUrl(std::string_view url);

} // namespace wrendle::shell
