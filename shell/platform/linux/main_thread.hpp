// Running work on the GTK main thread from any thread, in the order it was handed over.
#pragma once

#include <functional>

namespace wrendle::shell::linux_ {

// Queues fn for the GTK main thread (the default GLib main context). FIFO across threads.
void runOnMain(std::function<void()> fn);

} // namespace wrendle::shell::linux_
