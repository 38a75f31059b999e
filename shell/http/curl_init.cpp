#include "shell/http/curl_init.hpp"

#include <curl/curl.h>
#include <mutex>

namespace wrendle::shell::http {

void initCurlOnce() noexcept {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace wrendle::shell::http
