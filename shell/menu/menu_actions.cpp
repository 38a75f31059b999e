#include "shell/menu/menu_actions.hpp"

namespace wrendle::shell::menu {

std::optional<std::string_view> scriptFor(std::string_view id) {
  if (id == "find") {
    return "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', metaKey: true }))";
  }
  if (id == "new-document") {
    return "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', metaKey: true }))";
  }
  if (id == "writing-preferences") {
    return "window.dispatchEvent(new CustomEvent('wrendle:open-writing-preferences'))";
  }
  // The editor keeps its own history: the engine's native undo would bypass it.
  if (id == "undo") {
    return "window.dispatchEvent(new CustomEvent('wrendle:editor-command', { detail: 'undo' }))";
  }
  if (id == "redo") {
    return "window.dispatchEvent(new CustomEvent('wrendle:editor-command', { detail: 'redo' }))";
  }
  if (id == "reload") {
    return "window.location.reload()";
  }
  return std::nullopt;
}

} // namespace wrendle::shell::menu
