// How the shell drives the client core, which runs on a loop of its own off the GTK thread.
#pragma once

#include "base/result.hpp"
#include "client/ports/window_chrome.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/http/curl_http_client.hpp"

#include <functional>
#include <string>
#include <vector>

namespace wrendle::shell {

class CoreHost {
public:
  virtual ~CoreHost() = default;

  // Where the core's messages for the page go; called once before the window opens. The core
  // may call `deliver` from its own thread.
  virtual void setPageSink(std::function<void(std::string messageJson)> deliver) = 0;
  // Where the window's appearance goes (its theme and the page's boot snapshot): called once
  // before the window opens; `show` gets the latest appearance at once if the core has one,
  // then every change, on the core's thread.
  virtual void setAppearanceSink(std::function<void(client::ports::Appearance)> show) = 0;
  // Where the spelling languages go ("it", "en", ...; empty: the system's), the same way.
  virtual void setSpellingSink(std::function<void(std::vector<std::string>)> check) = 0;
  // The main frame committed a new load: a new page generation begins.
  virtual void pageLoaded() = 0;
  // The page's web process died: its generation ends.
  virtual void pageGone() = 0;
  // A dotted command from the page with its parsed arguments (an object). `reply` may be
  // called on any thread; it answers once.
  virtual void command(std::string name, nlohmann::json args, bridge::Reply reply) = 0;
  // A page's relative service call (`call.url` is its path and query) made ready to send: the
  // service's address and the session's bearer token, or the refusal. `done` runs on the core's
  // thread.
  virtual void prepareServiceCall(http::HttpRequest call,
                                  std::function<void(Result<http::HttpRequest>)> done) = 0;
  // Lets the core flush (park unsaved text, finish answered work), stops its loop, then calls
  // `done` on any thread. Called once, by the single quit path.
  virtual void shutdown(std::function<void()> done) = 0;
};

} // namespace wrendle::shell
