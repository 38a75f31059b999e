// The GTK menu bar: Wrendle, File, Edit, View, Window.
#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <string_view>

namespace wrendle::shell::linux_ {

// Builds the menu bar and binds the accelerators the shell owns to `accels`. Every activated
// item calls `onItem` with its id: our own ids (`new-document`, `find`, `reload`) and the
// standard ones (`about`, `hide`, `quit`, `close-window`, `undo`, `redo`, `cut`, `copy`,
// `paste`, `select-all`, `minimize`, `maximize`, `fullscreen`). The editor's shortcuts (undo,
// redo, clipboard, select all, find) are shown but not bound, so those keys reach the page.
// Answers null when an item cannot be created.
GtkWidget* buildMenuBar(GtkAccelGroup* accels, std::function<void(std::string_view id)> onItem);

} // namespace wrendle::shell::linux_
