// Browser: hands an address to the author's web browser (sign-in pages, external links). The
// shell implements it with the desktop's default handler, or with the command named by the
// environment variable WRENDLE_BROWSER when that is set (end-to-end tests read the sign-in
// address from it).
//
//   Result<void> opened = browser.open(authorizeUrl);
//
// Only http, https, mailto and tel addresses are opened; anything else fails (Refused) and
// nothing runs. Failing to start the handler fails with Io. open() returns once the handler has
// been started, without waiting for it. Call on the core's loop thread.
#pragma once

#include "base/result.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace wrendle::client::ports {

// True for http, https, mailto and tel URLs (scheme compared case-insensitively) without control
// characters.
bool isOpenableUrl(std::string_view url);

inline constexpr std::string_view kNotOpenable =
    "only http, https, mailto and tel addresses can be opened";

class Browser {
public:
  virtual ~Browser() = default;

  // Refuses (kNotOpenable) what isOpenableUrl rejects before any implementation sees it.
  Result<void> open(std::string url);

private:
  virtual Result<void> openImpl(std::string url) = 0;
};

} // namespace wrendle::client::ports
