// WindowChrome: what the shell draws from the device's settings outside the page: the window's
// own theme (title bar, menu bar, dialogs follow the chosen theme) and the boot snapshot the
// page finds before its first script runs, so the theme and language apply before the first
// paint.
//
//   chrome.show({"dark", R"({"themeMode":"dark",...})"});
//
// show() is called once when the core starts and again on every change of the settings; the
// shell applies it on its own thread and uses the latest for every page load from then on.
// spellCheck() names the languages the writing surface is checked in ("it", "en", ...), the
// selected project's first; an empty list means the system's language. Call on the core's loop
// thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace wrendle::client::ports {

struct Appearance {
  std::string themeMode; // "light", "dark" or "system"
  std::string bootJson;  // the `device` store's value as JSON text (ASCII only)
  bool operator==(const Appearance&) const = default;
};

class WindowChrome {
public:
  virtual ~WindowChrome() = default;

  void show(Appearance appearance) { showImpl(std::move(appearance)); }
  void spellCheck(std::vector<std::string> languages) { spellCheckImpl(std::move(languages)); }

private:
  virtual void showImpl(Appearance appearance) = 0;
  virtual void spellCheckImpl(std::vector<std::string> languages) = 0;
};

} // namespace wrendle::client::ports
