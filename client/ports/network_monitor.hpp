// NetworkMonitor: whether the system says this device is offline (no network at all). The shell
// follows the desktop's network monitor; the core asks before a replay and counts any failure
// while offline as "offline", even an answer of the service.
//
//   if (!monitor.online()) { ... }
//   int id = monitor.subscribe([](bool online) { ... });  // on the core's loop thread
//   monitor.unsubscribe(id);
//
// The port keeps the state and the subscribers; an implementation only reports what the system
// says (report(), on the loop's thread), and subscribers hear changes only.
#pragma once

#include <functional>
#include <map>

namespace wrendle::client::ports {

class NetworkMonitor {
public:
  virtual ~NetworkMonitor() = default;

  // The system's last word: true unless it reported no network.
  bool online() const { return online_; }
  // `changed` runs on the core's loop thread whenever the state changes, until unsubscribed.
  int subscribe(std::function<void(bool online)> changed) {
    const int id = nextId_++;
    subscribers_.emplace(id, std::move(changed));
    return id;
  }
  void unsubscribe(int id) { subscribers_.erase(id); }

protected:
  explicit NetworkMonitor(bool online = true) : online_(online) {}

  // The system's state now; subscribers are told when it differs from the last one.
  void report(bool online) {
    if (online == online_) {
      return;
    }
    online_ = online;
    const auto subscribers = subscribers_; // a subscriber may unsubscribe while told
    for (const auto& [id, changed] : subscribers) {
      changed(online);
    }
  }

private:
  bool online_;
  int nextId_ = 1;
  std::map<int, std::function<void(bool)>> subscribers_;
};

} // namespace wrendle::client::ports
