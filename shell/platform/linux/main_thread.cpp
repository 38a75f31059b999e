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
  std::lock_guard lock(gMutex);
  gQueue.push_back(std::move(fn));
  if (!gScheduled) {
    gScheduled = true;
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

} // namespace wrendle::shell::linux_
