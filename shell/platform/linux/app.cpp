#include "shell/platform/linux/app.hpp"

#include "base/log.hpp"
#include "shell/app_config.hpp"
#include "shell/menu/menu_actions.hpp"
#include "shell/platform/linux/main_thread.hpp"
#include "shell/platform/linux/menu_bar.hpp"
#include "shell/serve/embedded.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <iterator>
#include <jsc/jsc.h>
#include <optional>
#include <sys/random.h>
#include <utility>
#include <webkit2/webkit2.h>

namespace wrendle::shell::linux_ {

namespace {

constexpr const char* kHandlerName = "wrendle";
// The view's first document, loaded at once so WebKit starts its web process while the shell
// builds the window and the core reads the device's records; the shell's page follows it.
constexpr const char* kWarmUpUri = "about:blank";
// The first page waits this long for the core's first appearance (normally there within a few
// milliseconds), then loads without a boot snapshot.
constexpr guint kAppearanceWaitMs = 2'000;
// The page background of each theme (ui/src/views/frame/frame.css), drawn by the web view before
// the page's first paint.
constexpr GdkRGBA kLightPage{251 / 255.0, 250 / 255.0, 247 / 255.0, 1.0};
constexpr GdkRGBA kDarkPage{27 / 255.0, 26 / 255.0, 24 / 255.0, 1.0};
// A remembered window size outside these bounds is not used.
constexpr int kMaxRememberedSize = 16384;
// How long the quit path waits for the core's flush before ending anyway.
constexpr guint kQuitFlushLimitMs = 10'000;

// The page's fixed receiving function; the message travels as an argument, never as script.
constexpr const char* kReceiveBody =
    "if (window.__SHELL_INTERNALS__) window.__SHELL_INTERNALS__.receive(text)";

std::string quoteJson(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

} // namespace

struct App::Impl {
  AppOptions options;
  CoreHost& core;
  bridge::Bridge bridge;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool quitting = false;
  bool firstPaintAsked = false;
  bool loadWaiting = false; // the window is open and its first page waits for an appearance
  bool loadStarted = false;
  bool pageCommitted = false; // the shell's page (not the warm-up document) has committed
  bool windowShownReported = false;
  std::optional<client::ports::Appearance> appearance;
  std::optional<bool> systemPrefersDark; // the desktop's preference, read before we change it

  Impl(AppOptions o, CoreHost& c, std::string token)
      : options(std::move(o)), core(c),
        bridge(std::move(token), bridge::PageOrigin(options.startUrl)) {}

  std::string windowStatePath() const { return options.dataDir + "/window.ini"; }

  std::string injectedScript() const {
    std::string config = "{\"token\":" + quoteJson(bridge.token()) +
                         ",\"windowLabel\":\"main\",\"webviewLabel\":\"main\","
                         "\"platform\":\"linux\",\"automation\":" +
                         (options.automation ? "true" : "false") + "}";
    std::string src(serve::shellInternalsScript());
    src += "\ninstallShellInternals(window, " + config + ");\n";
    if (appearance) {
      // JSON text is a script expression; the core sends it ASCII-only.
      src += "installBootSnapshot(window, " + appearance->bootJson + ");\n";
    }
    return src;
  }

  std::string currentUri() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? uri : "";
  }
};

namespace {

// The per-launch bridge token: 256 bits from the kernel's random source.
std::string randomToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) {
      std::fprintf(stderr, "wrendle: no random source for the bridge token\n");
      std::exit(101);
    }
    got += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* ctx = jsc_value_get_context(value);
  g_object_ref(ctx);
  // Answers arrive on any thread, once (the bridge's Reply sees to that); WebKit must be
  // called on the GTK thread.
  auto answer = [reply, ctx](Result<std::string> r) {
    runOnMain([reply, ctx, r = std::move(r)] {
      if (r.ok()) {
        JSCValue* v = jsc_value_new_string(ctx, r.value().c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(reply, r.error().message.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  };
  impl->bridge.handle(impl->currentUri(), text, std::move(answer));
  return TRUE;
}

// The main view stays on the shell's own page: a navigation elsewhere, and every request for a
// new window, goes to the system browser instead (the bridge object is injected into every
// top-level page, so no other page may replace ours).
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* impl = static_cast<App::Impl*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (bridge::routeNavigation(impl->bridge.origin(), uri, newWindow)) {
  case bridge::Navigation::Stay:
    return FALSE; // WebKit's default: load it
  case bridge::Navigation::Browser:
    log::info("webview", std::string(newWindow ? "new window" : "navigation") +
                             " opened in the browser instead: " + uri.substr(0, 200));
    if (auto opened = openExternal(uri); !opened) {
      log::warn("webview", "could not open a link: " + opened.error().message);
    }
    break;
  case bridge::Navigation::Block:
    log::warn("webview", "navigation refused: " + uri.substr(0, 200));
    break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// New windows are handled by the policy above; none is ever created.
GtkWidget* onCreateWebView(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Resolves once the page has rendered into #root and two frames have been drawn since, with the
// wall-clock times (ms since the epoch, 0 when unknown) at which the page's first script ran and
// at which the engine painted its first content. The second frame confirms the first was drawn,
// but the page may start other work between the two (the workspace's chunk): the engine's own
// paint time is the earlier, truer figure.
constexpr const char* kFirstPaintScript = R"js(
return await new Promise((resolve) => {
  const ready = () => { const r = document.getElementById('root'); return r && r.childElementCount > 0 };
  const at = (entry) => entry ? performance.timeOrigin + entry.startTime : 0;
  const times = () => [at(performance.getEntriesByName('wrendle-first-script')[0]),
                       at(performance.getEntriesByName('first-contentful-paint')[0])];
  const paint = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(times())));
  if (ready()) { paint(); return }
  const watch = new MutationObserver(() => { if (ready()) { watch.disconnect(); paint() } });
  watch.observe(document, { childList: true, subtree: true });
});
)js";

void onFirstPaint(GObject* view, GAsyncResult* result, gpointer data) {
  auto* app = static_cast<App*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::printf("first paint: not measured (%s)\n", error ? error->message : "no answer");
    g_clear_error(&error);
  } else {
    const double startedEpochMs = app->impl()->options.startedEpochUs / 1000.0;
    static constexpr const char* kTimes[] = {"first script", "first contentful paint"};
    for (guint i = 0; i < std::size(kTimes); ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(value, i);
      const double epochMs = jsc_value_is_number(item) ? jsc_value_to_double(item) : 0;
      g_object_unref(item);
      if (epochMs > 0) {
        std::printf("%s after %.1f ms\n", kTimes[i], epochMs - startedEpochMs);
      }
    }
    g_object_unref(value);
    app->reportStep("first paint");
  }
  std::fflush(stdout);
  app->requestQuit();
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* app = static_cast<App*>(data);
  auto* impl = app->impl();
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (!impl->loadStarted || impl->currentUri() == kWarmUpUri) {
      return; // the warm-up document: not the page, and nothing the core needs to know of
    }
    impl->pageCommitted = true;
    log::debug("webview", "page committed: " + impl->currentUri());
    if (!impl->firstPaintAsked) {
      // The web process has started and answered with the page.
      app->reportStep("web process ready");
    }
    impl->core.pageLoaded();
  } else if (event == WEBKIT_LOAD_FINISHED && impl->pageCommitted &&
             impl->options.exitAfterFirstPaint && !impl->firstPaintAsked) {
    impl->firstPaintAsked = true;
    webkit_web_view_call_async_javascript_function(view, kFirstPaintScript, -1, nullptr, nullptr,
                                                   nullptr, nullptr, onFirstPaint, app);
  }
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  log::warn("webview", reason == WEBKIT_WEB_PROCESS_CRASHED
                           ? "the page's web process crashed; reloading"
                           : "the page's web process ran out of memory; reloading");
  impl->core.pageGone();
  if (!impl->quitting) {
    webkit_web_view_reload(view);
  }
}

// The page (window.close()) or an automation session closing the view ends the app too.
void onViewClose(WebKitWebView*, gpointer data) {
  static_cast<App*>(data)->requestQuit();
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<App*>(data)->requestQuit();
  return TRUE; // the quit path closes the window once the core has flushed
}

WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer data) {
  return static_cast<App::Impl*>(data)->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Wrendle");
  webkit_application_info_set_version(info, 0, 1, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateWebView), data);
}

// WebKit's memory settings, chosen by WRENDLE_WEBKIT_MEMORY (a comma list) so the benchmark
// (tools/bench/bench_frame.py) can measure what each one saves:
//   no-page-cache    the back/forward page cache off
//   document-viewer  WebKit's smallest cache model (one page, no browsing history)
//   pressure         memory-pressure limits for the web and network processes
struct MemoryTuning {
  bool noPageCache = false;
  bool documentViewer = false;
  bool pressure = false;
};
constexpr guint kPressureLimitMb = 200;

MemoryTuning memoryTuning() {
  MemoryTuning tuning;
  const char* value = std::getenv("WRENDLE_WEBKIT_MEMORY");
  if (value == nullptr) {
    return tuning;
  }
  gchar** words = g_strsplit(value, ",", -1);
  for (gchar** w = words; *w != nullptr; ++w) {
    std::string word = g_strstrip(*w);
    tuning.noPageCache |= word == "no-page-cache";
    tuning.documentViewer |= word == "document-viewer";
    tuning.pressure |= word == "pressure";
  }
  g_strfreev(words);
  return tuning;
}

// Benchmark mode: "<step> after N ms" since the process started.
void printStep(const AppOptions& options, const char* step) {
  if (!options.exitAfterFirstPaint) {
    return;
  }
  auto elapsed = std::chrono::steady_clock::now() - options.started;
  std::printf("%s after %.1f ms\n", step,
              std::chrono::duration<double, std::milli>(elapsed).count());
  std::fflush(stdout);
}

void installUserScripts(App::Impl& d) {
  webkit_user_content_manager_remove_all_scripts(d.ucm);
  std::string script = d.injectedScript();
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(d.ucm, us);
  webkit_user_script_unref(us);
}

void startLoad(App::Impl& d) {
  if (!d.loadWaiting || d.loadStarted) {
    return;
  }
  d.loadStarted = true;
  printStep(d.options, "load started");
  webkit_web_view_load_uri(d.view, d.options.startUrl.c_str());
}

// Benchmark mode: when the window first drew itself (before the page has painted into it).
gboolean onFirstWindowDraw(GtkWidget*, cairo_t*, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (!app->impl()->windowShownReported) {
    app->impl()->windowShownReported = true;
    app->reportStep("window shown");
  }
  return FALSE;
}

// The window's size, position and maximised state, kept in the data directory between launches.
struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<std::pair<int, int>> position;
  bool maximized = false;
};

std::optional<WindowState> readWindowState(const std::string& path) {
  GKeyFile* file = g_key_file_new();
  std::optional<WindowState> out;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    GError* error = nullptr;
    WindowState state;
    state.width = g_key_file_get_integer(file, "window", "width", &error);
    if (error == nullptr) {
      state.height = g_key_file_get_integer(file, "window", "height", &error);
    }
    if (error == nullptr) {
      state.maximized = g_key_file_get_boolean(file, "window", "maximized", nullptr);
      GError* noPosition = nullptr;
      int x = g_key_file_get_integer(file, "window", "x", &noPosition);
      int y = noPosition ? 0 : g_key_file_get_integer(file, "window", "y", &noPosition);
      if (noPosition == nullptr) {
        state.position = std::pair{x, y};
      }
      g_clear_error(&noPosition);
      const bool sane = state.width >= config::kMinWidth && state.height >= config::kMinHeight &&
                        state.width <= kMaxRememberedSize && state.height <= kMaxRememberedSize;
      if (sane) {
        out = state;
      } else {
        log::warn("window", "the remembered window size is not usable; using the default");
      }
    } else {
      log::warn("window", path + " is damaged; using the default window size");
    }
    g_clear_error(&error);
  }
  g_key_file_free(file);
  return out;
}

void writeWindowState(const std::string& path, GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const bool maximized = gtk_window_is_maximized(window);
  GKeyFile* file = g_key_file_new();
  // A maximised window keeps the size it had before, so un-maximising restores it.
  g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr);
  if (!maximized && gdk && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    g_key_file_set_integer(file, "window", "width", width);
    g_key_file_set_integer(file, "window", "height", height);
    g_key_file_set_integer(file, "window", "x", x);
    g_key_file_set_integer(file, "window", "y", y);
  }
  g_key_file_set_boolean(file, "window", "maximized", maximized);
  GError* error = nullptr;
  if (!g_key_file_save_to_file(file, path.c_str(), &error)) {
    log::warn("window", "could not remember the window's size: " +
                            std::string(error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  g_key_file_free(file);
}

// Whether a point lies on one of the display's monitors (a remembered position on a monitor
// that is gone would put the window out of reach).
bool onSomeMonitor(GdkDisplay* display, int x, int y) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    if (x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height) {
      return true;
    }
  }
  return false;
}

} // namespace

Result<void> openExternal(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Error::io(text);
  }
  return {};
}

App::App(AppOptions options, CoreHost& core)
    : impl_(std::make_unique<Impl>(std::move(options), core, randomToken())) {
  impl_->bridge.setCoreRoute([&core](std::string cmd, nlohmann::json args, bridge::Reply reply) {
    core.command(std::move(cmd), std::move(args), std::move(reply));
  });
}

App::~App() = default;

bridge::Bridge& App::bridge() {
  return impl_->bridge;
}

std::chrono::steady_clock::time_point App::startedAt() const {
  return impl_->options.started;
}

void App::reportStep(const char* step) const {
  printStep(impl_->options, step);
}

Result<void> App::startWebView() {
  Impl& d = *impl_;
  std::string webData = d.options.dataDir + "/webkit";
  std::string webCache = d.options.cacheDir + "/webkit";
  const MemoryTuning tuning = memoryTuning();
  WebKitMemoryPressureSettings* pressure = nullptr;
  if (tuning.pressure) {
    pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kPressureLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.7);
    webkit_website_data_manager_set_memory_pressure_settings(pressure); // the network process
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", webData.c_str(), "base-cache-directory", webCache.c_str(), nullptr);
  d.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  if (pressure != nullptr) {
    webkit_memory_pressure_settings_free(pressure);
  }
  if (tuning.documentViewer) {
    webkit_web_context_set_cache_model(d.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  // The system's dictionaries (enchant); the core names the project's languages later.
  webkit_web_context_set_spell_checking_enabled(d.context, TRUE);
  if (d.options.automation) {
    webkit_web_context_set_automation_allowed(d.context, TRUE);
    g_signal_connect(d.context, "automation-started", G_CALLBACK(onAutomationStarted), &d);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  d.ucm = ucm; // the view keeps it alive from here on
  installUserScripts(d);
  g_signal_connect(ucm, "script-message-with-reply-received::wrendle", G_CALLBACK(onScriptMessage),
                   &d);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName,
                                                                              nullptr)) {
    return Error::internal("cannot register the bridge's message handler");
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (tuning.noPageCache) {
    webkit_settings_set_enable_page_cache(settings, FALSE);
  }

  d.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", d.context, "user-content-manager", ucm, "settings",
      settings, "is-controlled-by-automation", d.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  g_object_unref(settings);
  if (d.view == nullptr) {
    return Error::internal("cannot create the web view");
  }
  g_signal_connect(d.view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(d.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &d);
  g_signal_connect(d.view, "close", G_CALLBACK(onViewClose), this);
  g_signal_connect(d.view, "decide-policy", G_CALLBACK(onDecidePolicy), &d);
  g_signal_connect(d.view, "create", G_CALLBACK(onCreateWebView), &d);

  // WebKit starts its processes on first need: the network process for the first request (the
  // DNS hint is one; the address is loopback, so nothing leaves the machine), the web process
  // for the first load. Both now, so they start up while the window is built and the first
  // appearance arrives.
  webkit_web_context_prefetch_dns(d.context, "127.0.0.1");
  webkit_web_view_load_uri(d.view, kWarmUpUri);
  reportStep("web view made");
  if (d.options.exitAfterFirstPaint) {
    std::printf("web process sandbox: %s\n",
                webkit_web_context_get_sandbox_enabled(d.context) ? "on" : "off");
  }
  return {};
}

Result<void> App::open() {
  Impl& d = *impl_;
  if (d.view == nullptr) {
    if (auto started = startWebView(); !started) {
      return started;
    }
  }

  d.core.setPageSink([this](std::string message) {
    runOnMain([this, message = std::move(message)] { deliverToPage(message); });
  });
  d.core.setAppearanceSink([this](client::ports::Appearance appearance) {
    runOnMain([this, appearance = std::move(appearance)] { showAppearance(appearance); });
  });
  d.core.setSpellingSink([this](std::vector<std::string> languages) {
    runOnMain([this, languages = std::move(languages)] { checkSpelling(languages); });
  });

  GtkAccelGroup* accels = gtk_accel_group_new();
  GtkWidget* menu = buildMenuBar(accels, [this](std::string_view id) {
    std::string item(id);
    if (auto s = menu::scriptFor(item)) {
      runScript(*s);
    } else if (item == "quit" || item == "close-window") {
      requestQuit();
    } else if (item == "about") {
      gtk_show_about_dialog(GTK_WINDOW(impl_->window), "program-name", "Wrendle", "version",
                            std::string(config::kVersion).c_str(), nullptr);
    } else if (item == "hide" || item == "minimize") {
      gtk_window_iconify(GTK_WINDOW(impl_->window));
    } else if (item == "maximize") {
      toggleMaximize();
    } else if (item == "fullscreen") {
      GdkWindow* w = gtk_widget_get_window(impl_->window);
      bool full = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
      full ? gtk_window_unfullscreen(GTK_WINDOW(impl_->window))
           : gtk_window_fullscreen(GTK_WINDOW(impl_->window));
    } else {
      static const std::pair<const char*, const char*> kEditing[] = {
          {"cut", WEBKIT_EDITING_COMMAND_CUT},
          {"copy", WEBKIT_EDITING_COMMAND_COPY},
          {"paste", WEBKIT_EDITING_COMMAND_PASTE},
          {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
      };
      for (const auto& [name, command] : kEditing) {
        if (item == name) {
          webkit_web_view_execute_editing_command(impl_->view, command);
        }
      }
    }
  });
  if (menu == nullptr) {
    return Error::internal("cannot build the application menu");
  }

  d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (d.window == nullptr) {
    return Error::internal("cannot create the main window");
  }
  gtk_window_set_title(GTK_WINDOW(d.window), std::string(config::kWindowTitle).c_str());
  gtk_widget_set_name(d.window, "main");
  gtk_window_add_accel_group(GTK_WINDOW(d.window), accels);
  g_object_unref(accels);
  gtk_window_set_default_size(GTK_WINDOW(d.window), config::kInitialWidth, config::kInitialHeight);
  if (auto remembered = readWindowState(d.windowStatePath())) {
    gtk_window_set_default_size(GTK_WINDOW(d.window), remembered->width, remembered->height);
    if (remembered->position &&
        onSomeMonitor(gtk_widget_get_display(d.window), remembered->position->first + 40,
                      remembered->position->second + 40)) {
      gtk_window_move(GTK_WINDOW(d.window), remembered->position->first,
                      remembered->position->second);
    }
    if (remembered->maximized) {
      gtk_window_maximize(GTK_WINDOW(d.window));
    }
  }
  // Under automation the window may be made narrower than its minimum, so the end-to-end tests
  // reach the narrow layout the page also has.
  if (!d.options.automation) {
    GdkGeometry hints{};
    hints.min_width = config::kMinWidth;
    hints.min_height = config::kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(d.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  g_signal_connect(d.window, "delete-event", G_CALLBACK(onDelete), this);
  if (d.options.exitAfterFirstPaint) {
    g_signal_connect(d.window, "draw", G_CALLBACK(onFirstWindowDraw), this);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menu, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(d.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(d.window), box);

  // The first page loads with the device's appearance (its boot snapshot), which the core sends
  // right after it starts; a core that does not answer in time does not keep the window blank.
  d.loadWaiting = true;
  if (d.appearance) {
    startLoad(d);
  } else {
    g_timeout_add(
        kAppearanceWaitMs,
        [](gpointer p) -> gboolean {
          auto* impl = static_cast<App::Impl*>(p);
          if (!impl->loadStarted) {
            log::warn("shell", "no appearance from the core in time; loading without it");
            startLoad(*impl);
          }
          return G_SOURCE_REMOVE;
        },
        &d);
  }
  gtk_widget_show_all(d.window);
  gtk_widget_grab_focus(GTK_WIDGET(d.view));
  return {};
}

void App::requestQuit() {
  Impl& d = *impl_;
  if (d.quitting) {
    return;
  }
  d.quitting = true;
  log::info("shell", "quitting");
  if (d.window != nullptr) {
    writeWindowState(d.windowStatePath(), GTK_WINDOW(d.window));
  }
  auto finished = std::make_shared<bool>(false);
  auto finish = [finished] {
    if (!*finished) {
      *finished = true;
      gtk_main_quit();
    }
  };
  d.core.shutdown([finish] { runOnMain(finish); });
  // A core that cannot flush in time must not keep the author from quitting; what it could
  // not finish stays journaled on the device.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kQuitFlushLimitMs,
      [](gpointer p) -> gboolean {
        log::warn("shell", "the core did not finish flushing in time; quitting anyway");
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(finish),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void App::checkSpelling(const std::vector<std::string>& languages) {
  // Dictionaries by the project languages' codes; a language without an installed dictionary is
  // skipped by WebKit. None named: the system's locale.
  static const std::pair<std::string_view, const char*> kDictionaries[] = {
      {"en", "en_US"}, {"it", "it_IT"}, {"fr", "fr_FR"},
      {"es", "es_ES"}, {"de", "de_DE"}, {"pt", "pt_PT"},
  };
  std::vector<const char*> names;
  for (const std::string& language : languages) {
    for (const auto& [code, dictionary] : kDictionaries) {
      if (language == code) {
        names.push_back(dictionary);
      }
    }
  }
  if (names.empty()) {
    // The first of the system's names shaped like a dictionary's ("it_IT", not "it_IT.UTF-8").
    const char* chosen = "en_US";
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
      const std::string_view candidate(*name);
      if (candidate.find('_') != std::string_view::npos &&
          candidate.find_first_of(".@") == std::string_view::npos) {
        chosen = *name;
        break;
      }
    }
    names.push_back(chosen);
  }
  names.push_back(nullptr);
  if (impl_->context != nullptr) {
    webkit_web_context_set_spell_checking_languages(impl_->context, names.data());
  }
}

void App::showAppearance(client::ports::Appearance appearance) {
  Impl& d = *impl_;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings != nullptr && !d.systemPrefersDark) {
    gboolean prefers = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers, nullptr);
    d.systemPrefersDark = prefers != FALSE;
  }
  const bool dark = appearance.themeMode == "dark" ||
                    (appearance.themeMode == "system" && d.systemPrefersDark.value_or(false));
  if (settings != nullptr) {
    // The title bar, the menu bar and GTK's dialogs; in `system` mode the desktop's own choice.
    const bool preferDark = appearance.themeMode == "system" ? d.systemPrefersDark.value_or(false)
                                                             : appearance.themeMode == "dark";
    g_object_set(settings, "gtk-application-prefer-dark-theme", preferDark ? TRUE : FALSE, nullptr);
  }
  d.appearance = std::move(appearance);
  if (d.view != nullptr) {
    const GdkRGBA& page = dark ? kDarkPage : kLightPage;
    webkit_web_view_set_background_color(d.view, &page);
  }
  if (d.ucm != nullptr) {
    installUserScripts(d);
  }
  if (d.view != nullptr) {
    startLoad(d);
  }
}

void App::runScript(std::string_view script) {
  if (impl_->view == nullptr) {
    return;
  }
  std::string s(script);
  webkit_web_view_evaluate_javascript(impl_->view, s.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void App::deliverToPage(const std::string& messageJson) {
  if (impl_->view == nullptr) {
    return;
  }
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert_value(&dict, "text", g_variant_new_string(messageJson.c_str()));
  GVariant* args = g_variant_dict_end(&dict);
  webkit_web_view_call_async_javascript_function(impl_->view, kReceiveBody, -1, args, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void App::startWindowDrag() {
  GtkWidget* w = impl_->window;
  GdkDisplay* display = gtk_widget_get_display(w);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) {
    return;
  }
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w), 1, x, y, GDK_CURRENT_TIME);
}

void App::raiseWindow() {
  if (impl_->window == nullptr) {
    return;
  }
  GtkWindow* w = GTK_WINDOW(impl_->window);
  gtk_window_deiconify(w);
  gtk_widget_show(impl_->window);
  gtk_window_present(w);
}

void App::toggleMaximize() {
  GtkWindow* w = GTK_WINDOW(impl_->window);
  gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
}

} // namespace wrendle::shell::linux_
