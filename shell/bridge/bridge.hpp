// The command bridge's native side: who may call, how a message is read, where it goes.
//
// Wire (page -> shell), one JSON text per message:
//   | field | type   | meaning                                                  |
//   |-------|--------|----------------------------------------------------------|
//   | token | string | the per-launch token injected with the bridge object     |
//   | cmd   | string | command name: snake_case for the shell, dotted for core  |
//   | args  | object | the command's arguments (absent or null reads as {})     |
// The answer is the JSON text of the result, or an error string.
//
// Checks, in order; the first that fails refuses the message with an error and a log line and
// nothing runs: the message parses; the token matches; the page's origin is the one the shell
// loaded (PageOrigin); the command is in the table (or dotted, for the core) and the table lets
// that page call it.
#pragma once

#include "base/result.hpp"
#include "shell/bridge/reply.hpp"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::shell::bridge {

// Largest message accepted from the page (request bodies travel as byte arrays).
constexpr std::size_t kMaxMessageBytes = 128u * 1024 * 1024;

// "scheme://host[:port]" of an http or https URL, scheme and host in lower case, the scheme's
// default port left out; a blob: URL has the origin of the URL inside it. nullopt for anything
// else, and for URLs with user info (so "http://127.0.0.1@evil.example" names no origin).
std::optional<std::string> originOf(std::string_view url);

// The origin of the address the shell itself loaded (the asset server's
// http://127.0.0.1:<port>, or SHELL_DEV_URL's): the main view stays on it, and its page is the
// one page that may call the shell. Only a plain-HTTP loopback origin (127.0.0.1 or localhost)
// gets commands: a development address elsewhere loads, but its page is refused.
class PageOrigin {
public:
  explicit PageOrigin(std::string_view startUrl);
  // True when `uri` is at exactly this origin (a blob: URL counts by the origin inside it).
  bool contains(std::string_view uri) const;
  // True when the page at `pageUri` may call the shell.
  bool admits(std::string_view pageUri) const;
  // The origin, or "" when the start address has none.
  const std::string& text() const { return origin_; }

private:
  std::string origin_;
  bool callable_ = false;
};

// What the main view does with a navigation (or a new-window request) to `uri`.
enum class Navigation {
  Stay,    // load it in the window: the shell's own origin, or about:, data: and blob: pages
  Browser, // hand it to the system browser; the window stays on its page
  Block,   // neither (a file: address, an unknown scheme)
};
Navigation routeNavigation(const PageOrigin& origin, std::string_view uri, bool newWindow);

struct Message {
  std::string token;
  std::string cmd;
  nlohmann::json args; // always an object
};

// Reads one message; malformed input answers ErrorKind::Invalid with a readable reason.
Result<Message> parseMessage(std::string_view text);

// Where a handler runs and when it answers.
enum class Thread {
  Main,  // on the GTK thread, answering before it returns (a check enforces it)
  Async, // starts on the GTK thread; the answer comes later from another thread
  Core,  // posted to the client core's loop
};

// Which pages may call a command. Every command today is for the shell's own page only; a
// command meant for other pages would add a value here and a check in Bridge::handle.
enum class Pages { ShellPage };

// Takes the parsed arguments (an object) and answers through the reply exactly once.
using Handler = std::function<void(const nlohmann::json& args, Reply reply)>;
using CoreHandler = std::function<void(std::string cmd, nlohmann::json args, Reply reply)>;

struct Command {
  std::string name;
  Thread thread;
  Pages pages;
  Handler handler;
};

// Checks access and dispatches messages. Lives on the GTK thread.
class Bridge {
public:
  Bridge(std::string token, PageOrigin origin)
      : token_(std::move(token)), origin_(std::move(origin)) {}

  // Adds table rows; a name added twice keeps the last row.
  void add(std::vector<Command> commands);
  // Where commands with a dot in their name go (the client core, Thread::Core, the shell page).
  void setCoreRoute(CoreHandler route) { core_ = std::move(route); }

  // Handles one message from the main view whose current address is `pageUri`; the answer
  // goes to `sink` once.
  void handle(std::string_view pageUri, std::string_view text, Reply::Sink sink) noexcept;

  const std::string& token() const { return token_; }
  const PageOrigin& origin() const { return origin_; }
  // The table row for `name`, or null.
  const Command* find(std::string_view name) const;

private:
  std::string token_;
  PageOrigin origin_;
  std::map<std::string, Command, std::less<>> commands_;
  CoreHandler core_;
};

} // namespace wrendle::shell::bridge
