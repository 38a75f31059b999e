// The loopback asset server: serves the embedded client to the main window over plain HTTP.
//
// One thread, started once, answers one request at a time for the life of the process. It keeps
// several connections open at once and answers whichever has a complete request, so a
// keep-alive connection that the web view leaves idle never makes its next connection wait.
#pragma once

#include "base/result.hpp"
#include "shell/net/loopback.hpp"
#include "shell/serve/asset_tree.hpp"

#include <array>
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

// Serves `listener` on the calling thread until stop() is called from another thread; start()
// runs this on its own detached thread. Exposed for tests that want a server they can stop.
class Server {
public:
  Server(const AssetTree& tree, net::ListenSocket listener);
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
  int wakeFds_[2] = {-1, -1};
};

} // namespace wrendle::shell::serve
