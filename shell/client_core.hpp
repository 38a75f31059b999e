// The client core hosted on a loop of its own, as the shell's CoreHost.
#pragma once

#include "base/result.hpp"
#include "shell/core_host.hpp"
#include "shell/http/curl_http_client.hpp"
#include "shell/signin/pending_sign_in.hpp"

#include <functional>
#include <memory>
#include <string>

namespace wrendle::shell {

// The shell's facilities the core reaches through its ports. Each outlives the core.
struct CoreWorld {
  http::CurlHttpClient& http;
  signin::PendingSignIn& signIn;
  // Opens an address with the desktop's default handler (when WRENDLE_BROWSER is not set).
  std::function<Result<void>(const std::string& url)> openDefault;
  // Where the device's settings records live (a folder in the data directory).
  std::string recordsDir;
  // The data directory, where the offline store's database file lives.
  std::string dataDir;
};

// Starts the core's loop thread and the client core on it (its ports, page host, stores and
// intents).
std::unique_ptr<CoreHost> startClientCore(CoreWorld world);

} // namespace wrendle::shell
