// One-time process-wide libcurl initialisation, shared by everything under shell/http.
#pragma once

namespace wrendle::shell::http {

// Runs curl_global_init once per process (thread-safe); later calls do nothing. libcurl's global
// state is never torn down: other threads may still be using curl when static destructors run.
void initCurlOnce() noexcept;

} // namespace wrendle::shell::http
