// Whether a failure means "the service could not be reached", so that a change is kept on the
// device instead of being reported as failed.
//
// | error                                               | system online | system offline |
// |-----------------------------------------------------|---------------|----------------|
// | Offline (no route, refused, DNS), Timeout           | offline       | offline        |
// | an answer of the service (Http / Refused), any other| not offline   | offline        |
#pragma once

#include "base/result.hpp"
#include "client/ports/network_monitor.hpp"

namespace wrendle::client::offline {

inline bool isOfflineError(const Error& error, const ports::NetworkMonitor& network) {
  return error.kind == ErrorKind::Offline || error.kind == ErrorKind::Timeout || !network.online();
}

} // namespace wrendle::client::offline
