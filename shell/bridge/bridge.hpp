// The command bridge's native side: who may call, how a message is read, where it goes.
//
// Wire (page -> shell), one JSON text per message:
//   | field | type   | meaning                                                  |
//   |-------|--------|----------------------------------------------------------|
//   | token | string | the per-launch token injected with the bridge object     |
//   | cmd   | string | command name: snake_case for the shell, dotted for core  |
//   | args  | object | the command's arguments (absent or null reads as {})     |
// The answer is the JSON text of the result, or an error string.
#pragma once

#include "base/result.hpp"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace wrendle::shell::bridge {

// Largest message accepted from the page (request bodies travel as byte arrays).
constexpr std::size_t kMaxMessageBytes = 128u * 1024 * 1024;

// True when `uri`'s origin is http://127.0.0.1:<any port> or http://localhost:<any port>.
bool isAllowedPageOrigin(std::string_view uri);

struct Message {
  std::string token;
  std::string cmd;
  nlohmann::json args; // always an object
};

// Reads one message; malformed input answers ErrorKind::Invalid with a readable reason.
Result<Message> parseMessage(std::string_view text);

using Reply = std::function<void(Result<std::string> answerJson)>;
using Handler = std::function<void(const nlohmann::json& args, Reply reply)>;
using CoreRoute = std::function<void(std::string cmd, std::string argsJson, Reply reply)>;

// Checks access and dispatches messages. Lives on the GTK thread; handlers may answer later
// from any thread only through a Reply that marshals back (the platform layer wraps them).
class Bridge {
public:
  explicit Bridge(std::string token) : token_(std::move(token)) {}

  // A shell command handled natively.
  void add(std::string name, Handler handler);
  // Where commands with a dot in their name go (the client core).
  void setCoreRoute(CoreRoute route) { core_ = std::move(route); }

  // Handles one message from the main view whose current address is `pageUri`. Refusals and
  // malformed messages answer an error string and write a log line; nothing runs.
  void handle(std::string_view pageUri, std::string_view text, Reply reply) noexcept;

  const std::string& token() const { return token_; }

private:
  std::string token_;
  std::map<std::string, Handler, std::less<>> handlers_;
  CoreRoute core_;
};

} // namespace wrendle::shell::bridge
