#include "shell/platform/linux/main_thread.hpp"

#include <deque>
#include <glib.h>
#include <mutex>

namespace wrendle::shell::linux_ {

namespace {

std::mutex gMutex;
std::deque<std::function<void()>> gQueue;
bool gScheduled = false;

gboolean drain(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(gMutex);
    batch.swap(gQueue);
    gScheduled = false;
  }
  for (auto& fn : batch) {
    fn();
  }
  return G_SOURCE_REMOVE;
}

} // namespace

void runOnMain(std::function<void()> fn) {
  {
    std::lock_guard lock(gMutex);
    gQueue.push_back(std::move(fn));
    if (gScheduled) {
      return;
    }
    gScheduled = true;
  }
  // Always a source, never an inline call: g_main_context_invoke would run `drain` right here
  // when called on the main thread, inside whatever the caller is doing.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain, nullptr, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

} // namespace wrendle::shell::linux_
