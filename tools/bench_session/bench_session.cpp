// Session and service-client costs on this machine, against wrendle-service on loopback with the
// shell's real facilities: the curl client and the Secret Service of the private session that
// tools/test-env.sh starts.
//
//   restore      a new launch's Session::restore(): the refresh token read from the credential
//                store, refreshed at the service, the new one written back; then the first
//                readAccessToken()
//   api call     ServiceClient::get("/api/v1/workspace"): token, request, JSON decoded
//   raw call     the same request sent by hand through the same HTTP port, body read whole
//
// Prints p50/p99/mean per figure (milliseconds). Run inside tools/test-env.sh.
#include "base/runtime/blocking.hpp"
#include "base/runtime/manual_loop.hpp"
#include "client/ports/fake_sign_in_relay.hpp"
#include "client/service/service_client.hpp"
#include "client/session/session.hpp"
#include "service/testing/form_browser.hpp"
#include "service/testing/service_harness.hpp"
#include "shell/http/curl_http_client.hpp"
#include "shell/ports/adapters.hpp"
#include "tools/bench/report.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace wrendle;
using Clock = std::chrono::steady_clock;

using bench::report;

// Runs `step` n times, answering each run's milliseconds; stops the program on a failure.
std::vector<double> timed(int n, const std::function<Result<void>()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    Result<void> r = step();
    if (!r.ok()) {
      std::fprintf(stderr, "bench_session: %s\n", r.error().message.c_str());
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return ms;
}

runtime::Task<void> rawCall(client::ports::HttpClient& http, std::string url, std::string token) {
  client::ports::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + token}};
  Result<client::ports::HttpResponse> sent = co_await http.send(std::move(request));
  client::ports::HttpResponse response = co_await runtime::orReturn(std::move(sent));
  Result<std::string> body = co_await response.body.readAll(1 << 24);
  std::string text = co_await runtime::orReturn(std::move(body));
  if (response.head.status != 200 || text.empty()) {
    co_await runtime::failWith(
        Error::internal("raw call answered " + std::to_string(response.head.status)));
  }
}

} // namespace

int main() {
  const int runs = std::getenv("BENCH_RUNS") ? std::atoi(std::getenv("BENCH_RUNS")) : 50;
  service::testing::TempDir dir;
  service::SystemClock serviceClock;
  service::testing::RunningService running(dir.path(), serviceClock);
  if (!running.service().addAccount("ada@example.com", "Ada Lovelace", "password-ada")) {
    std::fprintf(stderr, "bench_session: could not add the account\n");
    return 1;
  }

  runtime::ManualLoop loop{std::chrono::system_clock::now()};
  runtime::WorkerPool pool{1, "bench-vault"};
  shell::http::CurlHttpClient curl;
  shell::ports::CurlHttpPort http(loop, curl);
  shell::ports::VaultCredentialStore vault(loop, pool);
  client::ports::FakeSignInRelay relay{loop};
  service::testing::FormBrowser browser{running.port(), relay};
  const client::ports::Ports ports{http, vault, relay, browser};
  const auto settings = client::session::localSettings(running.origin());

  client::session::Session first{loop, ports, settings};
  if (auto signedIn = runtime::runSync(loop, first.signIn()); !signedIn.ok()) {
    std::fprintf(stderr, "bench_session: sign-in failed: %s\n", signedIn.error().message.c_str());
    return 1;
  }

  report("session restore to a usable token", timed(runs, [&]() -> Result<void> {
           client::session::Session launched{loop, ports, settings};
           Result<bool> restored = runtime::runSync(loop, launched.restore());
           if (!restored.ok() || !*restored) {
             return Error::internal("restore failed");
           }
           auto token = runtime::runSync(loop, launched.readAccessToken());
           if (!token.ok() || !token->has_value()) {
             return Error::internal("no token after restore");
           }
           return {};
         }));

  client::session::Session session{loop, ports, settings};
  (void)runtime::runSync(loop, session.restore());
  client::service::ServiceClient api{loop, http, running.origin()};
  api.setTokenProvider([&session] { return session.readAccessToken(); });
  auto token = runtime::runSync(loop, session.readAccessToken());
  if (!token.ok() || !token->has_value()) {
    std::fprintf(stderr, "bench_session: no token\n");
    return 1;
  }
  const std::string url = running.origin() + "/api/v1/workspace";
  const std::string bearer = **token;
  // Interleaved, so both see the same machine.
  std::vector<double> viaApi;
  std::vector<double> raw;
  for (int i = 0; i < runs * 4; ++i) {
    auto a = timed(1, [&]() -> Result<void> {
      auto r = runtime::runSync(loop, api.get("/api/v1/workspace"));
      if (!r.ok()) {
        return r.error();
      }
      return {};
    });
    auto b = timed(1, [&] { return runtime::runSync(loop, rawCall(http, url, bearer)); });
    viaApi.push_back(a[0]);
    raw.push_back(b[0]);
  }
  report("ServiceClient get /api/v1/workspace", viaApi);
  report("raw request, same transport", raw);
  (void)runtime::runSync(loop, session.signOut());
  return 0;
}
