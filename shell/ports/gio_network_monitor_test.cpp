// GioNetworkMonitor over the system's default GNetworkMonitor. The signal is emitted here from
// another thread, as GIO does when the monitor lives on the GTK thread: the adapter must hand
// it to the loop and pass on only real changes.
#include "base/runtime/manual_loop.hpp"
#include "shell/ports/gio_network_monitor.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace wrendle::shell::ports {
namespace {

// Emits "network-changed" from a thread of its own, as the GTK thread would.
void signalFromAnotherThread(GNetworkMonitor* monitor, bool available) {
  std::thread([monitor, available] {
    g_signal_emit_by_name(monitor, "network-changed", available ? TRUE : FALSE);
  }).join();
}

TEST(GioNetworkMonitor, ReportsChangesOnTheLoopThreadOnlyWhenTheStateChanges) {
  runtime::ManualLoop loop;
  GNetworkMonitor* system = g_network_monitor_get_default();
  auto adapter = std::make_unique<GioNetworkMonitor>(loop, system);
  const bool initially = g_network_monitor_get_network_available(system) != FALSE;
  EXPECT_EQ(adapter->online(), initially) << G_OBJECT_TYPE_NAME(system);

  std::vector<bool> heard;
  std::optional<std::thread::id> heardOn;
  const int id = adapter->subscribe([&](bool online) {
    heard.push_back(online);
    heardOn = std::this_thread::get_id();
  });

  signalFromAnotherThread(system, !initially);
  EXPECT_TRUE(heard.empty()) << "nothing runs off the loop";
  loop.runUntilIdle();
  EXPECT_EQ(heard, std::vector<bool>{!initially});
  EXPECT_EQ(heardOn, std::this_thread::get_id()) << "the loop's thread (this one, for ManualLoop)";
  EXPECT_EQ(adapter->online(), !initially);

  signalFromAnotherThread(system, !initially); // a route changed, availability did not
  loop.runUntilIdle();
  EXPECT_EQ(heard.size(), 1u);

  adapter->unsubscribe(id);
  signalFromAnotherThread(system, initially);
  loop.runUntilIdle();
  EXPECT_EQ(heard.size(), 1u) << "unsubscribed";
  EXPECT_EQ(adapter->online(), initially);

  // Gone: a late signal posts nothing.
  adapter.reset();
  signalFromAnotherThread(system, !initially);
  EXPECT_EQ(loop.runUntilIdle(), 0u);
}

} // namespace
} // namespace wrendle::shell::ports
