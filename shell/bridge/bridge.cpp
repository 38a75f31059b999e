#include "shell/bridge/bridge.hpp"

#include "base/log.hpp"
#include "client/ports/browser.hpp"

#include <algorithm>
#include <cctype>

namespace wrendle::shell::bridge {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isHostChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '.' || c == '-';
}

// Compares in constant time so the token cannot be guessed byte by byte.
bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

void refuse(const Reply& reply, std::string_view cmd, Error error) {
  log::warn("bridge",
            "refused " + std::string(cmd.empty() ? "a message" : cmd) + ": " + error.message);
  reply(std::move(error));
}

} // namespace

std::optional<std::string> originOf(std::string_view url) {
  if (lower(url.substr(0, 5)) == "blob:") {
    return originOf(url.substr(5));
  }
  auto colon = url.find("://");
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  std::string scheme = lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") {
    return std::nullopt;
  }
  auto rest = url.substr(colon + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.find('@') != std::string_view::npos) {
    return std::nullopt;
  }
  auto portMark = authority.rfind(':');
  auto host = authority.substr(0, portMark);
  if (host.empty() || !std::all_of(host.begin(), host.end(), isHostChar)) {
    return std::nullopt; // IPv6 literals are no page origin of ours
  }
  std::string origin = scheme + "://" + lower(host);
  if (portMark == std::string_view::npos) {
    return origin;
  }
  auto port = authority.substr(portMark + 1);
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  unsigned long number = std::stoul(std::string(port));
  if (number == 0 || number > 65535) {
    return std::nullopt;
  }
  if ((scheme == "http" && number == 80) || (scheme == "https" && number == 443)) {
    return origin;
  }
  return origin + ":" + std::to_string(number);
}

PageOrigin::PageOrigin(std::string_view startUrl) {
  origin_ = originOf(startUrl).value_or("");
  for (std::string_view loopback : {"http://127.0.0.1", "http://localhost"}) {
    if (origin_.starts_with(loopback) &&
        (origin_.size() == loopback.size() || origin_[loopback.size()] == ':')) {
      callable_ = true;
    }
  }
}

bool PageOrigin::contains(std::string_view uri) const {
  auto origin = originOf(uri);
  return !origin_.empty() && origin && *origin == origin_;
}

bool PageOrigin::admits(std::string_view pageUri) const {
  // A blob: address is a page the shell's page made; it is not a page that may call.
  return callable_ && lower(pageUri.substr(0, 5)) != "blob:" && contains(pageUri);
}

Navigation routeNavigation(const PageOrigin& origin, std::string_view uri, bool newWindow) {
  if (newWindow) {
    return client::ports::isOpenableUrl(uri) ? Navigation::Browser : Navigation::Block;
  }
  if (origin.contains(uri)) {
    return Navigation::Stay;
  }
  std::string scheme = lower(uri.substr(0, uri.find(':')));
  if (scheme == "about" || scheme == "data" || scheme == "blob") {
    return Navigation::Stay; // pages the page itself makes; WebKit's own rules apply
  }
  return client::ports::isOpenableUrl(uri) ? Navigation::Browser : Navigation::Block;
}

Result<Message> parseMessage(std::string_view text) {
  if (text.size() > kMaxMessageBytes) {
    return Error::invalid("message too large (" + std::to_string(text.size()) + " bytes)");
  }
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    return Error::invalid("malformed message: not a JSON object");
  }
  Message m;
  auto token = j.find("token");
  auto cmd = j.find("cmd");
  if (token == j.end() || !token->is_string()) {
    return Error::invalid("malformed message: no token");
  }
  if (cmd == j.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return Error::invalid("malformed message: no command name");
  }
  m.token = token->get<std::string>();
  m.cmd = cmd->get<std::string>();
  auto args = j.find("args");
  if (args == j.end() || args->is_null()) {
    m.args = nlohmann::json::object();
  } else if (args->is_object()) {
    m.args = std::move(*args);
  } else {
    return Error::invalid("malformed arguments for " + m.cmd + ": not an object");
  }
  return m;
}

void Bridge::add(std::vector<Command> commands) {
  for (auto& c : commands) {
    std::string name = c.name;
    commands_.insert_or_assign(std::move(name), std::move(c));
  }
}

const Command* Bridge::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

void Bridge::handle(std::string_view pageUri, std::string_view text, Reply::Sink sink) noexcept {
  std::optional<Result<Message>> parsed;
  try {
    parsed = parseMessage(text);
  } catch (const std::exception& e) {
    parsed = Error::internal(std::string("reading the message failed: ") + e.what());
  }
  std::string cmd = *parsed ? (*parsed)->cmd : std::string();
  Reply reply(std::move(sink), cmd.empty() ? std::string("a message") : cmd);
  try {
    if (!*parsed) {
      return refuse(reply, "", parsed->error());
    }
    Message& m = parsed->value();
    if (!sameToken(m.token, token_)) {
      return refuse(reply, cmd,
                    Error::refused("the command did not come from the main window's page"));
    }
    if (!origin_.admits(pageUri)) {
      return refuse(reply, cmd,
                    Error::refused("the page at " + std::string(pageUri.substr(0, 200)) +
                                   " may not call the shell"));
    }
    if (const Command* command = find(cmd)) {
      // Pages::ShellPage is the only class of caller, and the origin check above admitted it.
      command->handler(m.args, reply);
      if (command->thread == Thread::Main && !reply.answered()) {
        log::error("bridge", cmd + " returned without answering");
        reply(Error::internal(cmd + " returned without answering"));
      }
      return;
    }
    if (core_ && cmd.find('.') != std::string::npos) {
      core_(cmd, std::move(m.args), reply);
      return;
    }
    refuse(reply, cmd, Error::refused("unknown command: " + cmd.substr(0, 100)));
  } catch (const std::exception& e) {
    log::error("bridge", reply.answered() ? cmd + " failed after answering: " + e.what()
                                          : cmd + " failed: " + e.what());
    reply(Error::internal(e.what()));
  } catch (...) {
    log::error("bridge", cmd + " failed");
    reply(Error::internal("command failed"));
  }
}

} // namespace wrendle::shell::bridge
