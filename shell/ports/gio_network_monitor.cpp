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
    : monitor_(G_NETWORK_MONITOR(g_object_ref(monitor))), relay_(std::make_shared<Relay>()) {
  relay_->loop = &loop;
  relay_->owner = this;
  online_ = g_network_monitor_get_network_available(monitor_) != FALSE;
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

int GioNetworkMonitor::subscribeImpl(std::function<void(bool)> changed) {
  const int id = nextId_++;
  subscribers_.emplace(id, std::move(changed));
  return id;
}

void GioNetworkMonitor::heard(bool online) {
  if (online == online_) {
    return;
  }
  online_ = online;
  const auto subscribers = subscribers_; // a subscriber may unsubscribe while told
  for (const auto& [id, changed] : subscribers) {
    changed(online);
  }
}

} // namespace wrendle::shell::ports
