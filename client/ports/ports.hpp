// Ports: the world the client core talks to, implemented by the shell (shell/ports/) and by the
// fakes beside each port in tests (client/ports/fake_*.hpp).
//
//   | port            | what for                                         |
//   |-----------------|--------------------------------------------------|
//   | HttpClient      | every network request (service, identity host)   |
//   | CredentialStore | the refresh token and the AI keys (kept secrets) |
//   | SignInRelay     | the loopback redirect of a browser sign-in       |
//   | Browser         | opening the sign-in page and external links      |
//   | DeviceRecords   | the settings records kept on this device         |
//   | WindowChrome    | the window's theme and the page's boot snapshot  |
//   | OfflineDatabase | what the service has not received yet (offline)  |
//   | NetworkMonitor  | whether the system says the device is offline    |
//
// Logging needs no port: base/log.hpp is process-wide and safe from the core's thread; the shell
// points it at its log file. The core never writes a secret into a record.
#pragma once

#include "client/ports/browser.hpp"
#include "client/ports/credential_store.hpp"
#include "client/ports/device_records.hpp"
#include "client/ports/http_client.hpp"
#include "client/ports/network_monitor.hpp"
#include "client/ports/offline_database.hpp"
#include "client/ports/sign_in_relay.hpp"
#include "client/ports/window_chrome.hpp"

namespace wrendle::client::ports {

// What the shell hands the core at start-up. Every port outlives the core.
struct Ports {
  HttpClient& http;
  CredentialStore& credentials;
  SignInRelay& signIn;
  Browser& browser;
};

// The device's side of the window: its settings records, what the shell draws from them, the
// offline store and the system's network state. Each outlives the core.
struct DevicePorts {
  DeviceRecords& records;
  WindowChrome& chrome;
  OfflineDatabase& offline;
  NetworkMonitor& network;
};

} // namespace wrendle::client::ports
