#include "shell/bridge/shell_commands.hpp"

#include "base/log.hpp"
#include "client/ports/browser.hpp"
#include "shell/signin/commands.hpp"

#include <memory>
#include <optional>

namespace wrendle::shell::bridge {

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
void writeLog(const nlohmann::json& args, const Reply& reply) {
  auto level = args.find("level");
  auto message = stringArg(args, "message");
  if (level == args.end() || !level->is_number_integer() || !message) {
    return reply(Error::invalid("write_log needs an integer level and a message"));
  }
  auto l = level->get<std::int64_t>();
  if (l < 1 || l > 5) {
    return reply(Error::invalid("write_log: level must be 1 to 5"));
  }
  std::string line = *message;
  if (auto location = stringArg(args, "location")) {
    line += " (" + *location + ")";
  }
  log::write(static_cast<log::Level>(l), "webview", line);
  reply(kNull);
}

void openUrl(const Facilities& f, const nlohmann::json& args, const Reply& reply) {
  auto url = stringArg(args, "url");
  if (!url) {
    return reply(Error::invalid("open_url needs a url"));
  }
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    return reply(Error::invalid("open_url: opening with a chosen program is not supported"));
  }
  if (!client::ports::isOpenableUrl(*url)) {
    return reply(
        Error::refused("open_url: only http, https, mailto and tel addresses can be opened"));
  }
  auto opened = f.openExternal(*url);
  if (!opened) {
    log::warn("shell", "could not open a link: " + opened.error().message);
    return reply(Error::io("could not open the address: " + opened.error().message));
  }
  reply(kNull);
}

Handler answeringNull(std::function<void()> action) {
  return [action = std::move(action)](const nlohmann::json&, Reply reply) {
    action();
    reply(kNull);
  };
}

Thread proxyThread(std::string_view name) {
  // http_fetch answers later for a service path (the core adds the token first).
  return name == "http_fetch" || name == "http_fetch_send" || name == "http_fetch_read_body"
             ? Thread::Async
             : Thread::Main;
}

} // namespace

std::vector<Command> shellCommands(Facilities f) {
  auto facilities = std::make_shared<Facilities>(std::move(f));
  std::vector<Command> rows = {
      {"write_log", Thread::Main, Pages::ShellPage,
       [](const nlohmann::json& args, Reply reply) { writeLog(args, reply); }},
      {"open_url", Thread::Main, Pages::ShellPage,
       [facilities](const nlohmann::json& args, Reply reply) {
         openUrl(*facilities, args, reply);
       }},
      {"start_window_drag", Thread::Main, Pages::ShellPage,
       answeringNull(facilities->startWindowDrag)},
      {"toggle_window_maximize", Thread::Main, Pages::ShellPage,
       answeringNull(facilities->toggleMaximize)},
  };
  for (auto& row : signin::signInCommands(facilities->signIn, facilities->raiseMainWindow)) {
    rows.push_back(std::move(row));
  }
  http::HttpProxy* proxy = &facilities->proxy;
  for (std::string_view name : http::HttpProxy::kCommands) {
    rows.push_back({std::string(name), proxyThread(name), Pages::ShellPage,
                    [proxy, name](const nlohmann::json& args, Reply reply) {
                      proxy->handleParsed(name, args, std::move(reply));
                    }});
  }
  return rows;
}

} // namespace wrendle::shell::bridge
