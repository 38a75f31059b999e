// The shell's side of the client core's ports (client/ports/): each adapter wraps one shell
// facility and resumes the core's tasks on the core's loop.
//
//   | port            | adapter             | wraps                                        |
//   |-----------------|---------------------|----------------------------------------------|
//   | HttpClient      | CurlHttpPort        | CurlHttpClient (its I/O thread)               |
//   | CredentialStore | VaultCredentialStore| Vault (one serial lane on a worker pool)      |
//   | SignInRelay     | RelaySignIn         | PendingSignIn (shared with the page's relay) |
//   | Browser         | SystemBrowser       | WRENDLE_BROWSER, else the desktop's handler  |
//   | DeviceRecords   | FileDeviceRecords   | one file per record in a folder (serial lane) |
//   | NetworkMonitor  | GioNetworkMonitor   | GIO's GNetworkMonitor (gio_network_monitor.hpp)|
//   | OfflineDatabase | SqliteOfflineDatabase (shell/offline/): one SQLite file, serial lane  |
//
// Every adapter is created, used and destroyed on the core's loop thread; the facility it wraps
// and the loop outlive it.
#pragma once

#include "base/runtime/blocking.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/serial_executor.hpp"
#include "client/ports/ports.hpp"
#include "shell/http/curl_http_client.hpp"
#include "shell/signin/pending_sign_in.hpp"
#include "shell/vault/vault.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::shell::ports {

namespace cp = client::ports;

// Requests stream through the shell's HTTP client; cancelling a token cancels the transfer, and
// a body dropped before its end is cancelled too.
class CurlHttpPort final : public cp::HttpClient {
public:
  CurlHttpPort(runtime::EventLoop& loop, http::CurlHttpClient& http) : loop_(loop), http_(http) {}

private:
  runtime::Task<cp::HttpResponse> sendImpl(cp::HttpRequest request,
                                           runtime::CancellationToken token) override;

  runtime::EventLoop& loop_;
  http::CurlHttpClient& http_;
};

class VaultCredentialStore final : public cp::CredentialStore {
public:
  VaultCredentialStore(runtime::EventLoop& loop, runtime::WorkerPool& pool) : vault_(loop, pool) {}

private:
  runtime::Task<std::optional<std::string>> readImpl(std::string account,
                                                     runtime::CancellationToken token) override;
  runtime::Task<void> writeImpl(std::string account, std::string secret) override;
  runtime::Task<void> clearImpl(std::string account) override;

  vault::Vault vault_;
};

class RelaySignIn final : public cp::SignInRelay {
public:
  RelaySignIn(runtime::EventLoop& loop, signin::PendingSignIn& pending)
      : loop_(loop), pending_(pending) {}

private:
  Result<std::uint16_t> beginImpl() override;
  runtime::Task<std::string> awaitImpl(runtime::CancellationToken token) override;

  runtime::EventLoop& loop_;
  signin::PendingSignIn& pending_;
};

// Opens addresses with the command in `browserCommand` (WRENDLE_BROWSER: a program and its
// arguments, split like a shell would, without running one), which receives the address as its
// last argument; without a command, with `openDefault` (the desktop's default handler).
class SystemBrowser final : public cp::Browser {
public:
  using OpenDefault = std::function<Result<void>(const std::string& url)>;
  SystemBrowser(std::optional<std::string> browserCommand, OpenDefault openDefault)
      : command_(std::move(browserCommand)), openDefault_(std::move(openDefault)) {}

  // The value of WRENDLE_BROWSER, or nullopt when it is unset or empty.
  static std::optional<std::string> commandFromEnvironment();

private:
  Result<void> openImpl(std::string url) override;

  std::optional<std::string> command_;
  OpenDefault openDefault_;
};

// The device's records as files in `dir` (the data directory's records/), one per key, named
// after the key with every character outside [A-Za-z0-9.-] as '_'. A write replaces its file in
// one step (a temporary file renamed over it), so a crash leaves the old record or the new one.
class FileDeviceRecords final : public cp::DeviceRecords {
public:
  FileDeviceRecords(runtime::EventLoop& loop, runtime::WorkerPool& pool, std::string dir)
      : lane_(loop, pool, "device-records"), dir_(std::move(dir)) {}

  // The file that holds `key`'s record.
  std::string pathOf(std::string_view key) const;

private:
  Result<std::map<std::string, std::string>> readAllImpl() override;
  runtime::Task<void> writeImpl(std::string key, std::string text) override;

  runtime::SerialExecutor lane_;
  std::string dir_;
};

} // namespace wrendle::shell::ports
