#include "shell/serve/asset_server.hpp"

#include "base/log.hpp"
#include "shell/net/http_head.hpp"
#include "shell/serve/content_type.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wrendle::shell::serve {

namespace {

constexpr std::string_view kNotFound = "not found";
constexpr std::string_view kIndex = "index.html";
// Connections kept open at once; more wait in the listen backlog.
constexpr std::size_t kMaxConnections = 32;
// An idle keep-alive connection is closed after this long.
constexpr auto kIdleTimeout = std::chrono::seconds(30);
// A client that stops reading its answer is given up after this long.
constexpr int kSendTimeoutSeconds = 10;

std::span<const unsigned char> bytesOf(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

struct Connection {
  int fd = -1;
  std::string buffer;
  std::size_t bodyToSkip = 0;
  std::chrono::steady_clock::time_point lastActive;
};

bool sendAll(int fd, const void* data, std::size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes head and body with one writev, then whatever the kernel did not take.
bool sendAnswer(int fd, const std::string& head, std::span<const unsigned char> body) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<unsigned char*>(body.data()), body.size()}};
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = 2;
  ssize_t n;
  do {
    n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return false;
  }
  auto sent = static_cast<std::size_t>(n);
  if (sent < head.size()) {
    return sendAll(fd, head.data() + sent, head.size() - sent) &&
           sendAll(fd, body.data(), body.size());
  }
  sent -= head.size();
  return sendAll(fd, body.data() + sent, body.size() - sent);
}

// Answers one request; false when the connection must close.
bool answer(int fd, const AssetTree& tree, const net::RequestHead& head) {
  Answer a = route(tree, head.target);
  const char* reason = a.status == 200 ? "OK" : "Not Found";
  std::string h = net::responseHead(a.status, reason, a.contentType, a.body.size());
  // A failure while writing (the web view closed the connection) only ends that connection.
  return sendAnswer(fd, h, a.body) && head.keepAlive;
}

} // namespace

Answer route(const AssetTree& tree, std::string_view rawTarget) {
  auto path = rawTarget.substr(0, rawTarget.find('?'));
  while (!path.empty() && path.front() == '/') {
    path.remove_prefix(1);
  }
  if (path.empty()) {
    path = kIndex;
  }
  const AssetEntry* entry = tree.find(path);
  if (entry == nullptr || entry->isDirectory) {
    entry = tree.find(kIndex);
    if (entry == nullptr || entry->isDirectory) {
      return {404, "text/plain; charset=UTF-8", bytesOf(kNotFound)};
    }
  }
  return {200, content_type(extensionOf(entry->path)), entry->bytes};
}

Server::Server(const AssetTree& tree, net::ListenSocket listener)
    : tree_(tree), listener_(std::move(listener)), port_(listener_.port()) {
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakeFds_[0] = wakeFds_[1] = -1;
  }
}

Server::~Server() {
  for (int fd : wakeFds_) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void Server::stop() {
  if (wakeFds_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(wakeFds_[1], &b, 1);
  }
}

void Server::run() {
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<pollfd> fds;
  char chunk[16 * 1024];
  auto closeConn = [&](std::size_t i) {
    ::close(conns[i]->fd);
    conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    fds.clear();
    fds.push_back({wakeFds_[0], POLLIN, 0});
    fds.push_back(
        {listener_.fd(), static_cast<short>(conns.size() < kMaxConnections ? POLLIN : 0), 0});
    for (const auto& c : conns) {
      fds.push_back({c->fd, POLLIN, 0});
    }
    int ready = ::poll(fds.data(), fds.size(), 1000);
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (fds[0].revents != 0) {
      break;
    }
    auto now = std::chrono::steady_clock::now();
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        timeval tv{kSendTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Answers are written whole; waiting for the peer's delayed ACK would only add latency.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->lastActive = now;
        conns.push_back(std::move(c));
      }
    }
    // Walk backwards so closing a connection does not shift the ones still to visit.
    for (std::size_t i = conns.size(); i-- > 0;) {
      Connection& c = *conns[i];
      short revents = i + 2 < fds.size() && fds[i + 2].fd == c.fd ? fds[i + 2].revents : 0;
      if (revents == 0) {
        if (now - c.lastActive > kIdleTimeout) {
          closeConn(i);
        }
        continue;
      }
      ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        closeConn(i);
        continue;
      }
      c.lastActive = now;
      c.buffer.append(chunk, static_cast<std::size_t>(n));
      bool keep = true;
      // Answer every complete request in the buffer, one at a time, in arrival order.
      while (keep) {
        if (c.bodyToSkip > 0) {
          auto skip = std::min(c.bodyToSkip, c.buffer.size());
          c.buffer.erase(0, skip);
          c.bodyToSkip -= skip;
          if (c.bodyToSkip > 0) {
            break;
          }
        }
        auto parsed = net::parseRequestHead(c.buffer);
        if (parsed.status == net::HeadStatus::NeedMore) {
          break;
        }
        if (parsed.status != net::HeadStatus::Complete) {
          int status = parsed.status == net::HeadStatus::TooLarge ? 431 : 400;
          auto h = net::responseHead(
              status, status == 431 ? "Request Header Fields Too Large" : "Bad Request",
              "text/plain; charset=UTF-8", 0);
          sendAll(c.fd, h.data(), h.size());
          keep = false;
          break;
        }
        c.buffer.erase(0, parsed.head.headBytes);
        c.bodyToSkip = parsed.head.contentLength;
        keep = answer(c.fd, tree_, parsed.head);
      }
      if (!keep) {
        closeConn(i);
      }
    }
  }
  for (auto& c : conns) {
    ::close(c->fd);
  }
}

Result<std::uint16_t> start(const AssetTree& tree, std::span<const std::uint16_t> preferred) {
  auto bound = net::bindFirstFree(preferred);
  if (bound) {
    log::info("serve", "serving on 127.0.0.1:" + std::to_string(bound->port()));
  } else {
    log::warn("serve", "every preferred port is busy; falling back to an ephemeral one. This "
                       "launch gets a fresh origin, so the sign-in will not be remembered.");
    bound = net::bindLoopback(0);
    if (!bound) {
      return std::move(bound).error();
    }
  }
  // The server lives for the rest of the process; it is never stopped.
  auto* server = new Server(tree, std::move(*bound));
  std::uint16_t port = server->port();
  std::thread([server] { server->run(); }).detach();
  return port;
}

} // namespace wrendle::shell::serve
