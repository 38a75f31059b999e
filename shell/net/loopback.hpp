// The one way a Wrendle process opens a loopback listener (asset server, sign-in listener).
//
// Every listener binds 127.0.0.1 with SO_REUSEADDR only. SO_REUSEPORT is never set: with it two
// processes could both listen on one port and the kernel would split connections between them,
// so a "first free port" search would never see a busy port.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <span>

namespace wrendle::shell::net {

// A listening TCP socket on 127.0.0.1; owns its descriptor.
class ListenSocket {
public:
  ListenSocket() = default;
  ListenSocket(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ListenSocket(ListenSocket&& other) noexcept;
  ListenSocket& operator=(ListenSocket&& other) noexcept;
  ListenSocket(const ListenSocket&) = delete;
  ListenSocket& operator=(const ListenSocket&) = delete;
  ~ListenSocket();

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership of the descriptor.
  int release();

private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Binds and listens on 127.0.0.1:port (0 = an ephemeral port chosen by the system). The result's
// port is the one actually bound. A port another socket holds fails with ErrorKind::Io.
Result<ListenSocket> bindLoopback(std::uint16_t port);

// Tries each port in order and answers the first that binds, or the last port's error.
Result<ListenSocket> bindFirstFree(std::span<const std::uint16_t> ports);

} // namespace wrendle::shell::net
