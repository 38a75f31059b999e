// What the shell's own menu items do in the page: the script each id runs in the main window.
#pragma once

#include <optional>
#include <string_view>

namespace wrendle::shell::menu {

// The script for `find`, `new-document`, `writing-preferences`, `undo`, `redo` and `reload`;
// nullopt for every other id (clipboard and select-all act through the engine's commands).
std::optional<std::string_view> scriptFor(std::string_view id);

} // namespace wrendle::shell::menu
