#include "client/session/settings.hpp"

#include <cstdlib>

namespace wrendle::client::session {

std::string SessionSettings::instance() const {
  return environment == "production" ? "production" : "staging";
}

const EnvironmentSettings& SessionSettings::current() const {
  return instance() == "production" ? production : staging;
}

std::optional<std::string> SessionSettings::clientId() const {
  if (!current().clientId.empty()) {
    return current().clientId;
  }
  if (!staging.clientId.empty()) {
    return staging.clientId;
  }
  return std::nullopt;
}

std::optional<std::string> loopbackOrigin(std::string_view value) {
  constexpr std::string_view kScheme = "http://";
  if (!value.starts_with(kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = value.substr(kScheme.size());
  if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }
  std::string_view host;
  std::string_view port;
  for (std::string_view candidate : {"127.0.0.1", "[::1]", "localhost"}) {
    if (rest.starts_with(candidate)) {
      host = candidate;
      port = rest.substr(candidate.size());
      break;
    }
  }
  if (host.empty()) {
    return std::nullopt;
  }
  if (!port.empty()) {
    if (port.size() < 2 || port.size() > 6 || port[0] != ':') {
      return std::nullopt;
    }
    for (char c : port.substr(1)) {
      if (c < '0' || c > '9') {
        return std::nullopt;
      }
    }
  }
  return "http://" + std::string(host) + std::string(port);
}

SessionSettings localSettings(std::string origin) {
  SessionSettings settings;
  settings.serviceOrigin = origin;
  settings.production = {std::string(kLocalServiceClientId), origin, ""};
  return settings;
}

SessionSettings settingsForThisBuild(SessionSettings built) {
  if (const char* value = std::getenv("WRENDLE_SERVICE_ORIGIN"); value != nullptr) {
    if (auto origin = loopbackOrigin(value)) {
      return localSettings(*origin);
    }
  }
  return built;
}

} // namespace wrendle::client::session
