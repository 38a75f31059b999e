// The client core hosted on a loop of its own, as the shell's CoreHost.
#pragma once

#include "shell/core_host.hpp"

#include <memory>

namespace wrendle::shell {

// Starts the core's loop thread and the client core on it (page host, stores, intents).
std::unique_ptr<CoreHost> startClientCore();

} // namespace wrendle::shell
