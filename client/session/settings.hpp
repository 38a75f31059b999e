// The session's settings, fixed when the client is built, per environment:
//
//   | setting           | production                         | staging                  |
//   |-------------------|------------------------------------|--------------------------|
//   | service origin    | the same for every environment     |                          |
//   | OAuth client id   | the identity provider's client     | used when production has |
//   |                   | identifier                         | none                     |
//   | identity host     | origin of the account pages        |                          |
//   | publishable key   | the provider's public browser key  |                          |
//
// This build runs as "production"; any other environment name is treated as "staging". The
// environment name is also the credential-store account under which the refresh token lives.
//
// A local build (`./wrendle run`, the end-to-end tests) points at wrendle-service on loopback:
// WRENDLE_SERVICE_ORIGIN may name an http://127.0.0.1, http://[::1] or http://localhost origin,
// and then the service is also the identity provider, with its own client identifier. Any other
// value is ignored, so the variable can never send a token off the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client::session {

struct EnvironmentSettings {
  std::string clientId; // empty: this environment has none
  std::string identityHost;
  std::string publishableKey;
};

struct SessionSettings {
  std::string serviceOrigin;
  std::string environment = "production";
  EnvironmentSettings production;
  EnvironmentSettings staging;

  // "production", or "staging" for every other name.
  std::string instance() const;
  // The current environment's, else staging's; nullopt when neither has one.
  std::optional<std::string> clientId() const;
  const EnvironmentSettings& current() const;
};

// The origin when `value` is a loopback http origin (scheme, host, optional port, no path);
// nullopt otherwise.
std::optional<std::string> loopbackOrigin(std::string_view value);

// The client identifier wrendle-service gives the desktop client.
inline constexpr std::string_view kLocalServiceClientId = "wrendle-desktop";

// Settings for the service at a loopback origin, acting as its own identity provider.
SessionSettings localSettings(std::string origin);

// The settings of this build: `built`, or localSettings when WRENDLE_SERVICE_ORIGIN names a
// loopback origin (read from the environment here).
SessionSettings settingsForThisBuild(SessionSettings built);

} // namespace wrendle::client::session
