#include "shell/bridge/bridge.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

namespace wrendle::shell::bridge {

namespace {

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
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

// Wraps a reply so it answers at most once, whatever a handler does (answer and then throw).
Reply once(Reply reply) {
  auto done = std::make_shared<bool>(false);
  return [reply = std::move(reply), done](Result<std::string> r) {
    if (!*done) {
      *done = true;
      reply(std::move(r));
    }
  };
}

} // namespace

bool isAllowedPageOrigin(std::string_view uri) {
  constexpr std::string_view kScheme = "http://";
  if (uri.substr(0, kScheme.size()) != kScheme) {
    return false;
  }
  auto rest = uri.substr(kScheme.size());
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) {
    return false;
  }
  auto colon = authority.find(':');
  auto host = authority.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") {
    return false;
  }
  if (colon == std::string_view::npos) {
    return true;
  }
  auto port = authority.substr(colon + 1);
  return !port.empty() && port.size() <= 5 && allDigits(port) &&
         std::stoul(std::string(port)) <= 65535;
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

void Bridge::add(std::string name, Handler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

void Bridge::handle(std::string_view pageUri, std::string_view text, Reply replyOnce) noexcept {
  Reply reply = once(std::move(replyOnce));
  try {
    auto parsed = parseMessage(text);
    if (!parsed) {
      refuse(reply, "", parsed.error());
      return;
    }
    Message m = std::move(parsed).value();
    if (!sameToken(m.token, token_)) {
      refuse(reply, m.cmd, Error::refused("the command did not come from the main window's page"));
      return;
    }
    if (!isAllowedPageOrigin(pageUri)) {
      refuse(reply, m.cmd,
             Error::refused("the page at " + std::string(pageUri.substr(0, 200)) +
                            " may not call the shell"));
      return;
    }
    if (auto it = handlers_.find(m.cmd); it != handlers_.end()) {
      it->second(m.args, reply);
      return;
    }
    if (core_ && m.cmd.find('.') != std::string::npos) {
      core_(m.cmd, m.args.dump(), reply);
      return;
    }
    refuse(reply, m.cmd, Error::refused("unknown command: " + m.cmd.substr(0, 100)));
  } catch (const std::exception& e) {
    log::error("bridge", std::string("command failed: ") + e.what());
    reply(Error::internal(e.what()));
  } catch (...) {
    log::error("bridge", "command failed with an unknown exception");
    reply(Error::internal("command failed"));
  }
}

} // namespace wrendle::shell::bridge
