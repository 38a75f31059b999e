#include "shell/menu/menu_actions.hpp"

#include <gtest/gtest.h>

namespace wrendle::shell::menu {
namespace {

TEST(MenuActions, ScriptsForOurOwnItemsOnly) {
  struct Row {
    std::string_view id;
    std::optional<std::string_view> script;
  } rows[] = {
      {"find", "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', metaKey: true }))"},
      {"new-document",
       "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', metaKey: true }))"},
      {"writing-preferences",
       "window.dispatchEvent(new CustomEvent('wrendle:open-writing-preferences'))"},
      {"reload", "window.location.reload()"},
      {"undo",
       "window.dispatchEvent(new CustomEvent('wrendle:editor-command', { detail: 'undo' }))"},
      {"redo",
       "window.dispatchEvent(new CustomEvent('wrendle:editor-command', { detail: 'redo' }))"},
      {"copy", std::nullopt},
      {"quit", std::nullopt},
      {"Find", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.id));
    EXPECT_EQ(scriptFor(row.id), row.script);
  }
}

} // namespace
} // namespace wrendle::shell::menu
