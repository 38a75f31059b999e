// What the shell's own menu items do in the page: the script each id runs in the main window.
#pragma once

#include <optional>
#include <string_view>

namespace wrendle::shell::menu {

// The script for `find`, `new-document`, `writing-preferences` and `reload`; nullopt for every
// other id (standard items act by themselves).
std::optional<std::string_view> scriptFor(std::string_view id);

} // namespace wrendle::shell::menu
