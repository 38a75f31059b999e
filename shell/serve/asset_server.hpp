// The loopback asset server: serves the embedded client to the main window over plain HTTP.
//
// One thread, started once, serves every connection for the life of the process from one poll
// loop: sockets are non-blocking, an answer the peer does not take stays queued on its
// connection while the others are served, and each connection has a deadline (for its next
// request head, or for the peer to take more of its answer), so no other local program can
// hold up the window's page loads by connecting and then stalling.
#pragma once

#include "base/result.hpp"
#include "shell/net/loopback.hpp"
#include "shell/serve/asset_tree.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace wrendle::shell::serve {

// Ports tried in order before an ephemeral one: the page's origin (and with it everything the
// page keeps per origin) stays the same across launches when one of these is free.
constexpr std::array<std::uint16_t, 4> kPreferredPorts{5274, 5275, 5276, 5277};

struct Answer {
  int status = 200;
  std::string_view contentType;
  std::span<const unsigned char> body;
};

// Routes one raw request target: the query is cut, leading slashes removed ("" is
// "index.html"), directories and misses fall back to index.html, a missing index is 404.
Answer route(const AssetTree& tree, std::string_view rawTarget);

// Binds (preferred ports, then an ephemeral one, logging as it goes), starts the serving thread
// and answers the port. The tree must outlive the process's use of the server.
Result<std::uint16_t> start(const AssetTree& tree,
                            std::span<const std::uint16_t> preferred = kPreferredPorts);

struct ServerLimits {
  // Connections kept open at once. When a new one arrives at the limit, the one closest to
  // (or past) its deadline is closed to make room.
  std::size_t maxConnections = 32;
  // A connection must deliver a whole request head this long after it opened or after its last
  // answer left; an idle keep-alive connection is closed then too (the web view reconnects
  // within a fraction of a millisecond).
  std::chrono::milliseconds headDeadline{5'000};
  // A peer that takes none of its answer's bytes for this long is dropped.
  std::chrono::milliseconds sendStall{10'000};
};

// Serves `listener` on the calling thread until stop() is called from another thread; start()
// runs this on its own detached thread. Exposed for tests that want a server they can stop.
class Server {
public:
  Server(const AssetTree& tree, net::ListenSocket listener, ServerLimits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void run();
  void stop();
  std::uint16_t port() const { return port_; }

private:
  const AssetTree& tree_;
  net::ListenSocket listener_;
  std::uint16_t port_;
  ServerLimits limits_;
  int wakeFds_[2] = {-1, -1};
};

} // namespace wrendle::shell::serve
