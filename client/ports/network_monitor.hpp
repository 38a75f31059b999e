// NetworkMonitor: whether the system says this device is offline (no network at all). The shell
// follows the desktop's network monitor; the core asks before a replay and counts any failure
// while offline as "offline", even an answer of the service.
//
//   if (!monitor.online()) { ... }
//   int id = monitor.subscribe([](bool online) { ... });  // on the core's loop thread
//   monitor.unsubscribe(id);
#pragma once

#include <functional>

namespace wrendle::client::ports {

class NetworkMonitor {
public:
  virtual ~NetworkMonitor() = default;

  // The system's last word: true unless it reported no network.
  bool online() const { return onlineImpl(); }
  // `changed` runs on the core's loop thread whenever the state changes, until unsubscribed.
  int subscribe(std::function<void(bool online)> changed) {
    return subscribeImpl(std::move(changed));
  }
  void unsubscribe(int id) { unsubscribeImpl(id); }

private:
  virtual bool onlineImpl() const = 0;
  virtual int subscribeImpl(std::function<void(bool)> changed) = 0;
  virtual void unsubscribeImpl(int id) = 0;
};

} // namespace wrendle::client::ports
