// The wrendle executable: start-up of the desktop shell.
//
// Order: the application context is built on a thread of its own with an 8 MiB stack while the
// main thread waits; then GTK starts on the main thread, the client core on its own loop, the
// asset server (unless SHELL_DEV_URL names another start address), the web view (WebKit's
// processes start here), then the menu and the window.
#include "base/log.hpp"
#include "shell/app_config.hpp"
#include "shell/bridge/shell_commands.hpp"
#include "shell/client_core.hpp"
#include "shell/http/curl_http_client.hpp"
#include "shell/http/http_proxy.hpp"
#include "shell/http/proxy_scope.hpp"
#include "shell/platform/linux/app.hpp"
#include "shell/platform/linux/instance_lock.hpp"
#include "shell/platform/linux/main_thread.hpp"
#include "shell/serve/asset_server.hpp"
#include "shell/serve/asset_tree.hpp"
#include "shell/signin/pending_sign_in.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

namespace {

using namespace wrendle;

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kFailureStatus = 101;

[[noreturn]] void fail(const std::string& line) {
  std::fprintf(stderr, "wrendle: %s\n", line.c_str());
  std::exit(kFailureStatus);
}

struct Context {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::int64_t startedEpochUs = g_get_real_time();
  bool automation = false;
  bool exitAfterFirstPaint = false;
  std::string dataDir;
  std::string cacheDir;
  std::string logPath;
  std::optional<std::string> error;
};

Result<void> makeDir(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    return Error::io("cannot create " + path + ": " + std::strerror(errno));
  }
  return {};
}

// Builds the configuration: arguments, directories, the log file.
void buildContext(Context& ctx, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--automation") {
      ctx.automation = true;
    } else if (arg == "--exit-after-first-paint") {
      ctx.exitAfterFirstPaint = true;
    } else if (arg == "--version") {
      std::printf("%s %s\n", shell::config::kProductName.data(), shell::config::kVersion.data());
      std::exit(0);
    } else {
      ctx.error = "unknown argument " + arg + " (known: --automation, --version)";
      return;
    }
  }
  ctx.dataDir = std::string(g_get_user_data_dir()) + "/wrendle";
  ctx.cacheDir = std::string(g_get_user_cache_dir()) + "/wrendle";
  std::string stateDir = std::string(g_get_user_state_dir()) + "/wrendle";
  for (const auto& dir : {ctx.dataDir, ctx.cacheDir, stateDir}) {
    if (auto made = makeDir(dir); !made) {
      ctx.error = made.error().message;
      return;
    }
  }
  ctx.logPath = stateDir + "/wrendle.log";
}

struct ContextThreadArgs {
  Context* ctx;
  int argc;
  char** argv;
};

void* contextThread(void* p) {
  auto* a = static_cast<ContextThreadArgs*>(p);
  buildContext(*a->ctx, a->argc, a->argv);
  return nullptr;
}

} // namespace

int main(int argc, char** argv) {
  Context ctx;
  {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    ContextThreadArgs args{&ctx, argc, argv};
    if (pthread_create(&thread, &attr, contextThread, &args) != 0) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
      std::exit(kFailureStatus);
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
  }
  if (ctx.error) {
    fail(*ctx.error);
  }
  if (ctx.exitAfterFirstPaint) {
    // The benchmark takes the time from its own start of the process to here.
    std::printf("main started at %.3f ms since the epoch\n", ctx.startedEpochUs / 1000.0);
    std::fflush(stdout);
  }
  // Standard error has Info and above from the start; the file keeps Debug too.
  if (auto file = log::addFileSink(ctx.logPath); !file) {
    log::warn("shell", "the log file is not available: " + file.error().message);
  }

  auto origins = shell::config::origins();
  auto scope = shell::http::ProxyScope::create(
      {std::string(origins.serviceProduction), std::string(origins.serviceStaging),
       std::string(origins.identityProduction), std::string(origins.identityStaging)});
  if (!scope) {
    fail("the HTTP proxy's scope is not valid: " + scope.error().message);
  }

  auto lock = shell::linux_::InstanceLock::acquire(ctx.dataDir);
  if (!lock) {
    fail(lock.error().message);
  }

  gtk_init(&argc, &argv);
  g_set_prgname("wrendle");
  g_set_application_name("Wrendle");
  if (ctx.exitAfterFirstPaint) {
    const auto elapsed = std::chrono::steady_clock::now() - ctx.started;
    std::printf("gtk ready after %.1f ms\n",
                std::chrono::duration<double, std::milli>(elapsed).count());
  }

  // The facilities the core and the page share; declared before the core, which goes first.
  shell::http::CurlHttpClient httpClient;
  shell::signin::PendingSignIn signIn;
  // GLib registers a type when it is first used; two threads doing so at once can deadlock (seen:
  // the vault's first D-Bus call on its worker registering GTask while WebKit's start-up here
  // waited for the same registration). The GIO types both sides use are registered here, before
  // the core's threads start.
  for (GType type : {G_TYPE_TASK, G_TYPE_CANCELLABLE, G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY,
                     G_TYPE_SUBPROCESS, G_TYPE_SETTINGS}) {
    g_type_ensure(type);
  }
  // The network monitor loads GIO's modules when first made: made here, on this thread, for
  // the same reason; its signal then arrives on this thread's main context, and the core's
  // adapter posts it to the core.
  g_network_monitor_get_default();
  auto core = shell::startClientCore(
      {httpClient, signIn, shell::linux_::openExternal, ctx.dataDir + "/records", ctx.dataDir});

  // Start-up routine.
  std::string startUrl;
  if (const char* dev = std::getenv("SHELL_DEV_URL"); dev != nullptr) {
    if (!g_uri_is_valid(dev, G_URI_FLAGS_NONE, nullptr)) {
      fail(std::string("SHELL_DEV_URL is not a valid URL: ") + dev);
    }
    startUrl = dev;
  } else {
    auto port = shell::serve::start(shell::serve::embeddedClient());
    if (!port) {
      fail("the asset server could not start: " + port.error().message);
    }
    startUrl = "http://127.0.0.1:" + std::to_string(*port) + "/";
  }

  shell::linux_::App app({startUrl, ctx.dataDir, ctx.cacheDir, ctx.automation,
                          ctx.exitAfterFirstPaint, ctx.started, ctx.startedEpochUs},
                         *core);
  // WebKit's processes start now and come up while the rest of the shell does.
  if (auto started = app.startWebView(); !started) {
    fail("the web view could not start: " + started.error().message);
  }
  shell::http::HttpProxy proxy(httpClient, std::move(*scope));
  // The page's relative /api/v1/ calls get the service's address and bearer token from the core.
  proxy.setServiceCalls([&core](shell::http::HttpRequest call, auto done) {
    core->prepareServiceCall(std::move(call), std::move(done));
  });
  app.bridge().add(shell::bridge::shellCommands({
      proxy,
      signIn,
      shell::linux_::openExternal,
      [&app] { app.startWindowDrag(); },
      [&app] { app.toggleMaximize(); },
      [&app] { shell::linux_::runOnMain([&app] { app.raiseWindow(); }); },
  }));
  if (auto opened = app.open(); !opened) {
    fail("the main window could not open: " + opened.error().message);
  }
  gtk_main();
  log::info("shell", "stopped");
  return 0;
}
