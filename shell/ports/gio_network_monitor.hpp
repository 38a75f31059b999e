// GioNetworkMonitor: the system's network state (client/ports/network_monitor.hpp) from GIO's
// GNetworkMonitor, whose "network-changed" signal carries whether any network is available.
//
//   GioNetworkMonitor network(loop);                // the system's default monitor
//   network.subscribe([](bool online) { ... });   // on the loop's thread
//
// GIO emits the signal on the main context that was the thread's default when the monitor was
// first made. The shell makes the default monitor on the GTK thread before the core's threads
// start (making it there and on the core's thread at once can deadlock on GIO's module
// loading), so the signal usually arrives on the GTK thread; the adapter posts it to the loop,
// whichever thread it arrives on. Only a change of availability reaches the subscribers (GIO
// also signals route changes that leave it as it was).
//
// Created, used and destroyed on the loop's thread; the loop outlives it.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "client/ports/network_monitor.hpp"

#include <memory>

typedef struct _GNetworkMonitor GNetworkMonitor;

namespace wrendle::shell::ports {

namespace cp = client::ports;

class GioNetworkMonitor final : public cp::NetworkMonitor {
public:
  // Holds a reference to `monitor` for its life.
  GioNetworkMonitor(runtime::EventLoop& loop, GNetworkMonitor* monitor);
  // Over the system's default monitor (g_network_monitor_get_default()).
  explicit GioNetworkMonitor(runtime::EventLoop& loop);
  ~GioNetworkMonitor() override;
  GioNetworkMonitor(const GioNetworkMonitor&) = delete;
  GioNetworkMonitor& operator=(const GioNetworkMonitor&) = delete;

  // Shared with the signal handler, which may run on another thread. Defined in the .cpp.
  struct Relay;

private:
  // On the loop's thread: the signal's word.
  void heard(bool online) { report(online); }

  GNetworkMonitor* monitor_;
  std::shared_ptr<Relay> relay_;
  unsigned long handler_ = 0;
};

} // namespace wrendle::shell::ports
