#include "shell/net/loopback.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace wrendle::shell::net {

namespace {
constexpr int kListenBacklog = 64;

Error socketError(const char* what, std::uint16_t port, int err) {
  return Error::io(std::string(what) + " 127.0.0.1:" + std::to_string(port) + ": " +
                   std::strerror(err));
}
} // namespace

ListenSocket::ListenSocket(ListenSocket&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

ListenSocket& ListenSocket::operator=(ListenSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

ListenSocket::~ListenSocket() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

int ListenSocket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<ListenSocket> bindLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return socketError("socket for", port, errno);
  }
  ListenSocket sock(fd, port);
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return socketError("SO_REUSEADDR on", port, errno);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return socketError("bind", port, errno);
  }
  if (::listen(fd, kListenBacklog) != 0) {
    return socketError("listen on", port, errno);
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return socketError("local address of", port, errno);
  }
  return ListenSocket(sock.release(), ntohs(addr.sin_port));
}

Result<ListenSocket> bindFirstFree(std::span<const std::uint16_t> ports) {
  Error last = Error::io("no port to bind");
  for (auto port : ports) {
    auto bound = bindLoopback(port);
    if (bound) {
      return bound;
    }
    last = std::move(bound).error();
  }
  return last;
}

} // namespace wrendle::shell::net
