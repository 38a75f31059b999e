#include "shell/ports/gio_network_monitor.hpp"

#include <gio/gio.h>
#include <mutex>
#include <utility>

namespace wrendle::shell::ports {

struct GioNetworkMonitor::Relay : std::enable_shared_from_this<Relay> {
  std::mutex mu;
  runtime::EventLoop* loop = nullptr; // guarded by mu; null once the adapter is gone
  GioNetworkMonitor* owner = nullptr; // read and cleared on the loop's thread only

  // Any thread.
  void post(bool online) {
    std::lock_guard lock(mu);
    if (loop != nullptr) {
      loop->post([self = shared_from_this(), online] {
        if (self->owner != nullptr) {
          self->owner->heard(online);
        }
      });
    }
  }
};

namespace {

using RelayRef = std::shared_ptr<GioNetworkMonitor::Relay>;

void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
  (*static_cast<RelayRef*>(data))->post(available != FALSE);
}

void dropRelay(gpointer data, GClosure*) {
  delete static_cast<RelayRef*>(data);
}

} // namespace

GioNetworkMonitor::GioNetworkMonitor(runtime::EventLoop& loop, GNetworkMonitor* monitor)
    : cp::NetworkMonitor(g_network_monitor_get_network_available(monitor) != FALSE),
      monitor_(G_NETWORK_MONITOR(g_object_ref(monitor))), relay_(std::make_shared<Relay>()) {
  relay_->loop = &loop;
  relay_->owner = this;
  handler_ = g_signal_connect_data(monitor_, "network-changed", G_CALLBACK(onNetworkChanged),
                                   new RelayRef(relay_), dropRelay, GConnectFlags(0));
}

GioNetworkMonitor::GioNetworkMonitor(runtime::EventLoop& loop)
    : GioNetworkMonitor(loop, g_network_monitor_get_default()) {}

GioNetworkMonitor::~GioNetworkMonitor() {
  {
    std::lock_guard lock(relay_->mu);
    relay_->loop = nullptr;
  }
  relay_->owner = nullptr;
  g_signal_handler_disconnect(monitor_, handler_);
  g_object_unref(monitor_);
}

} // namespace wrendle::shell::ports
