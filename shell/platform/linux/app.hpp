// The Linux shell: one GTK window with one WebKit web view, the menu bar, the bridge.
#pragma once

#include "base/result.hpp"
#include "client/ports/window_chrome.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/core_host.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wrendle::shell::linux_ {

struct AppOptions {
  std::string startUrl;
  std::string dataDir; // WebKit's website data lives under it
  std::string cacheDir;
  bool automation = false; // let WebKitWebDriver drive the window
  // Benchmark mode: print "web process ready after N ms" when the page commits, then "first
  // script after N ms" and "first paint after N ms" (since `started`) once the page has drawn
  // its first screen, then quit.
  bool exitAfterFirstPaint = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::int64_t startedEpochUs = 0; // the same instant on the wall clock (g_get_real_time)
};

// Hands an address to the desktop's default handler (normally the web browser).
Result<void> openExternal(const std::string& url);

class App {
public:
  App(AppOptions options, CoreHost& core);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The bridge, for adding the command table before the window opens.
  bridge::Bridge& bridge();

  // Makes the web context and the web view, and sets WebKit's web and network processes
  // starting while the rest of the shell comes up (the page itself loads in `open`).
  Result<void> startWebView();

  // Builds the menu bar and the main window and starts loading the start URL (once the first
  // appearance is there).
  Result<void> open();

  // Benchmark mode: prints "<step> after N ms" since the process started.
  void reportStep(const char* step) const;

  // The one quit path (menu Quit, Close Window, the window's close button): lets the core
  // flush, then ends the GTK loop.
  void requestQuit();

  // Runs `script` in the main window's page; failures are ignored.
  void runScript(std::string_view script);

  // Sends one core message to the page's fixed receiving function (GTK thread).
  void deliverToPage(const std::string& messageJson);

  // Applies the device's appearance (GTK thread): the window's theme, the web view's background
  // before the page paints, and the boot snapshot injected into every later page load. The
  // first page loads once the first appearance has arrived.
  void showAppearance(client::ports::Appearance appearance);
  // The spell checker's dictionaries for the project's languages (GTK thread).
  void checkSpelling(const std::vector<std::string>& languages);

  // Un-minimises, shows and focuses the main window (GTK thread).
  void raiseWindow();

  // Starts moving the window with the pointer / toggles maximisation.
  void startWindowDrag();
  void toggleMaximize();

  struct Impl; // GTK and WebKit state, defined in app.cpp
  Impl* impl() { return impl_.get(); }
  // When the process started, as the options say (benchmark mode).
  std::chrono::steady_clock::time_point startedAt() const;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace wrendle::shell::linux_
