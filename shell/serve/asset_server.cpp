#include "shell/serve/asset_server.hpp"

#include "base/log.hpp"
#include "shell/net/http_head.hpp"
#include "shell/serve/content_type.hpp"

#include <algorithm>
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

std::span<const unsigned char> bytesOf(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

using Clock = std::chrono::steady_clock;

// One connection: the bytes read and not yet parsed, and the answer still leaving. While an
// answer is leaving no further request is read, so pipelined answers keep their order.
struct Connection {
  int fd = -1;
  std::string buffer;
  std::size_t bodyToSkip = 0;
  std::string outHead;                    // unsent part of the answer's head
  std::span<const unsigned char> outBody; // unsent part of its body (the tree outlives us)
  bool closeAfterAnswer = false;
  // Waiting for a request: when the head must be complete. Answering: when the peer must
  // have taken more bytes.
  Clock::time_point deadline;

  bool answering() const { return !outHead.empty() || !outBody.empty(); }
};

enum class Flush { Done, Blocked, Failed };

// Writes what the socket takes now (head and body in one sendmsg) and keeps the rest.
Flush flush(Connection& c) {
  while (c.answering()) {
    iovec parts[2] = {{c.outHead.data(), c.outHead.size()},
                      {const_cast<unsigned char*>(c.outBody.data()), c.outBody.size()}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    ssize_t n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno == EAGAIN || errno == EWOULDBLOCK ? Flush::Blocked : Flush::Failed;
    }
    auto sent = static_cast<std::size_t>(n);
    auto fromHead = std::min(sent, c.outHead.size());
    c.outHead.erase(0, fromHead);
    c.outBody = c.outBody.subspan(sent - fromHead);
  }
  return Flush::Done;
}

// Queues the answer to one request.
void queueAnswer(Connection& c, const AssetTree& tree, const net::RequestHead& head) {
  Answer a = route(tree, head.target);
  const char* reason = a.status == 200 ? "OK" : "Not Found";
  c.outHead = net::responseHead(a.status, reason, a.contentType, a.body.size());
  c.outBody = a.body;
  c.closeAfterAnswer = !head.keepAlive;
}

void queueRefusal(Connection& c, net::HeadStatus status) {
  bool tooLarge = status == net::HeadStatus::TooLarge;
  c.outHead = net::responseHead(tooLarge ? 431 : 400,
                                tooLarge ? "Request Header Fields Too Large" : "Bad Request",
                                "text/plain; charset=UTF-8", 0);
  c.outBody = {};
  c.closeAfterAnswer = true;
}

// Skips what is left of a request body, then queues the answer to the next complete request
// head in the buffer (or the refusal of a malformed one); nothing when the head is incomplete.
void parseNext(Connection& c, const AssetTree& tree) {
  if (c.bodyToSkip > 0) {
    auto skip = std::min(c.bodyToSkip, c.buffer.size());
    c.buffer.erase(0, skip);
    c.bodyToSkip -= skip;
    if (c.bodyToSkip > 0) {
      return;
    }
  }
  auto parsed = net::parseRequestHead(c.buffer);
  if (parsed.status == net::HeadStatus::NeedMore) {
    return;
  }
  if (parsed.status != net::HeadStatus::Complete) {
    queueRefusal(c, parsed.status);
    return;
  }
  c.buffer.erase(0, parsed.head.headBytes);
  c.bodyToSkip = parsed.head.contentLength;
  queueAnswer(c, tree, parsed.head);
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

Server::Server(const AssetTree& tree, net::ListenSocket listener, ServerLimits limits)
    : tree_(tree), listener_(std::move(listener)), port_(listener_.port()), limits_(limits) {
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

// Phases of one round: wait (poll for the wake pipe, new connections, readable requests,
// writable answers, or the nearest deadline); accept; then per connection write what is
// pending, read, answer the requests it holds, and close what is done or past its deadline.
void Server::run() {
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<pollfd> fds;
  char chunk[16 * 1024];
  auto closeConn = [&](std::size_t i) {
    ::close(conns[i]->fd);
    conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    auto now = Clock::now();
    auto nearest = now + std::chrono::seconds(1);
    fds.clear();
    fds.push_back({wakeFds_[0], POLLIN, 0});
    fds.push_back({listener_.fd(), POLLIN, 0});
    for (const auto& c : conns) {
      fds.push_back({c->fd, static_cast<short>(c->answering() ? POLLOUT : POLLIN), 0});
      nearest = std::min(nearest, c->deadline);
    }
    auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(nearest - now).count();
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(waitMs, 0)));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (fds[0].revents != 0) {
      break;
    }
    now = Clock::now();
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (conns.size() >= limits_.maxConnections) {
          // Full: the connection that has waited longest for its deadline makes room, so
          // connections that send nothing can never lock the page out.
          std::size_t oldest = 0;
          for (std::size_t i = 1; i < conns.size(); ++i) {
            if (conns[i]->deadline < conns[oldest]->deadline) {
              oldest = i;
            }
          }
          closeConn(oldest);
        }
        // Answers are written whole; waiting for the peer's delayed ACK would only add latency.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->deadline = now + limits_.headDeadline;
        conns.push_back(std::move(c));
      }
    }
    // Walk backwards so closing a connection does not shift the ones still to visit.
    for (std::size_t i = conns.size(); i-- > 0;) {
      Connection& c = *conns[i];
      short revents = 0;
      for (std::size_t k = 2; k < fds.size(); ++k) {
        if (fds[k].fd == c.fd) {
          revents = fds[k].revents;
          break;
        }
      }
      bool keep = true;
      if (c.answering()) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
          std::size_t before = c.outHead.size() + c.outBody.size();
          // A failure while writing (the web view closed the connection) only ends it.
          Flush f = flush(c);
          keep = f != Flush::Failed;
          if (f == Flush::Done) {
            c.deadline = now + limits_.headDeadline; // the next request's head
          } else if (c.outHead.size() + c.outBody.size() < before) {
            c.deadline = now + limits_.sendStall;
          }
        }
      } else if (revents != 0) {
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          keep = false;
        } else if (n > 0) {
          c.buffer.append(chunk, static_cast<std::size_t>(n));
        }
      }
      // Answer the requests the buffer holds, one at a time, as far as the socket takes them.
      while (keep && !c.answering()) {
        if (c.closeAfterAnswer) {
          keep = false;
          break;
        }
        std::size_t before = c.buffer.size();
        parseNext(c, tree_);
        if (!c.answering()) {
          if (c.buffer.size() == before || c.buffer.empty()) {
            break; // waits for more of a head (or of a body to skip)
          }
          continue;
        }
        c.deadline = now + limits_.sendStall;
        Flush f = flush(c);
        keep = f != Flush::Failed;
        if (f == Flush::Done) {
          c.deadline = now + limits_.headDeadline; // the next request's head
        }
      }
      if (keep && now >= c.deadline) {
        keep = false; // a head that never completed, or an answer the peer does not take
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
