// GioNetworkMonitor over the system's default GNetworkMonitor: first with the signal emitted
// from another thread, as GIO does when the monitor lives on the GTK thread (the adapter must
// hand it to the loop and pass on only real changes); then the real monitor in a network
// namespace of the test's own, where the test adds and removes the default route.
#include "base/runtime/glib_loop.hpp"
#include "base/runtime/manual_loop.hpp"
#include "shell/ports/gio_network_monitor.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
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

// Runs fn on the loop's thread and waits for it.
void onLoop(runtime::GlibLoop& loop, const std::function<void()>& fn) {
  std::promise<void> done;
  loop.post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

constexpr const char* kInNamespace = "WRENDLE_TEST_IN_NETNS";

// The shell's arrangement: the monitor made on the main thread, whose default context runs
// here as GTK's loop would; the adapter on the core's GlibLoop. The route is changed in a
// network namespace of this process's own (needs `unshare -n`: root or user namespaces), so
// no other test's network is touched.
TEST(GioNetworkMonitor, FollowsTheDefaultRouteOfARealNetwork) {
  if (std::getenv(kInNamespace) == nullptr) {
    if (std::system("unshare -n true >/dev/null 2>&1") != 0 ||
        std::system("command -v ip >/dev/null") != 0) {
      GTEST_SKIP() << "needs `unshare -n` (root or user namespaces) and `ip` (iproute2)";
    }
    const std::string self =
        "env -u GTEST_OUTPUT " + std::string(kInNamespace) + "=1 unshare -n " +
        std::filesystem::read_symlink("/proc/self/exe").string() + " --gtest_filter=" +
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    EXPECT_EQ(std::system(self.c_str()), 0) << "the run in its own network namespace failed";
    return;
  }
  ASSERT_EQ(std::system("ip link set lo up"), 0);
  GNetworkMonitor* system = g_network_monitor_get_default();
  ASSERT_FALSE(g_network_monitor_get_network_available(system))
      << G_OBJECT_TYPE_NAME(system) << ": a new namespace has no default route";

  runtime::GlibLoop loop("test-core");
  std::unique_ptr<GioNetworkMonitor> adapter;
  std::mutex mu;
  std::vector<bool> heard; // guarded by mu
  bool offTheLoop = false; // guarded by mu
  onLoop(loop, [&] {
    adapter = std::make_unique<GioNetworkMonitor>(loop);
    EXPECT_FALSE(adapter->online());
    adapter->subscribe([&](bool online) {
      std::lock_guard lock(mu);
      heard.push_back(online);
      offTheLoop = offTheLoop || !loop.onLoopThread();
    });
  });
  // Runs this thread's default context (GTK's, in the app) until `count` changes were heard.
  auto waitFor = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      {
        std::lock_guard lock(mu);
        if (heard.size() >= count) {
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };

  ASSERT_EQ(std::system("ip route add default dev lo"), 0);
  waitFor(1);
  ASSERT_EQ(std::system("ip route del default dev lo"), 0);
  waitFor(2);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_FALSE(offTheLoop);
  }
  onLoop(loop, [&] {
    EXPECT_FALSE(adapter->online());
    adapter.reset();
  });
}

} // namespace
} // namespace wrendle::shell::ports
