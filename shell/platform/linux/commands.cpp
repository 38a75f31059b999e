#include "shell/platform/linux/commands.hpp"

#include "base/log.hpp"
#include "shell/open_url.hpp"
#include "shell/platform/linux/main_thread.hpp"
#include "shell/signin/commands.hpp"

#include <gio/gio.h>
#include <string>

namespace wrendle::shell::linux_ {

namespace {

const std::string kNull = "null";

std::optional<std::string> stringArg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

// write_log: a LogRecord from the page.
void writeLog(const nlohmann::json& args, bridge::Reply reply) {
  auto level = args.find("level");
  auto message = stringArg(args, "message");
  if (level == args.end() || !level->is_number_integer() || !message) {
    reply(Error::invalid("write_log needs an integer level and a message"));
    return;
  }
  int l = level->get<int>();
  if (l < 1 || l > 5) {
    reply(Error::invalid("write_log: level must be 1 to 5"));
    return;
  }
  std::string line = *message;
  if (auto location = stringArg(args, "location")) {
    line += " (" + *location + ")";
  }
  log::write(static_cast<log::Level>(l), "webview", line);
  reply(kNull);
}

void openUrl(const nlohmann::json& args, bridge::Reply reply) {
  auto url = stringArg(args, "url");
  if (!url) {
    reply(Error::invalid("open_url needs a url"));
    return;
  }
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    reply(Error::invalid("open_url: opening with a chosen program is not supported"));
    return;
  }
  if (!isOpenableUrl(*url)) {
    reply(Error::refused("open_url: only http, https, mailto and tel addresses can be opened"));
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    log::warn("shell", "could not open a link: " + text);
    reply(Error::io("could not open the address: " + text));
    return;
  }
  reply(kNull);
}

} // namespace

void registerCommands(App& app, http::HttpProxy& proxy, signin::PendingSignIn& signIn) {
  auto& b = app.bridge();
  // A listener calls this on its own thread once the browser has come back.
  signin::registerSignInCommands(b, signIn, [&app] { runOnMain([&app] { app.raiseWindow(); }); });
  for (auto name : http::HttpProxy::kCommands) {
    b.add(std::string(name), [&proxy, name](const nlohmann::json& args, bridge::Reply reply) {
      proxy.handleParsed(name, args, std::move(reply));
    });
  }
  b.add("write_log", writeLog);
  b.add("open_url", openUrl);
  b.add("start_window_drag", [&app](const nlohmann::json&, bridge::Reply reply) {
    app.startWindowDrag();
    reply(kNull);
  });
  b.add("toggle_window_maximize", [&app](const nlohmann::json&, bridge::Reply reply) {
    app.toggleMaximize();
    reply(kNull);
  });
}

} // namespace wrendle::shell::linux_
