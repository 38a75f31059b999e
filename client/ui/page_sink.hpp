// PageSink: where the client core's stream messages leave for the page. The shell implements it.
#pragma once

#include <string>

namespace wrendle::client::ui {

class PageSink {
public:
  virtual ~PageSink() = default;

  // Hands one stream message (JSON text, formats in client/ui/wire.hpp) to the page. Called on
  // the core's loop thread, in stream order; the shell must keep that order when it passes the
  // text on as {"ui": <message>} to the page's __SHELL_INTERNALS__.receive. Never blocks.
  void deliver(std::string messageJson) { deliverImpl(std::move(messageJson)); }

private:
  virtual void deliverImpl(std::string messageJson) = 0;
};

} // namespace wrendle::client::ui
