#include "shell/signin/callback_listener.hpp"

#include "base/log.hpp"
#include "shell/net/http_head.hpp"
#include "shell/signin/callback_page.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wrendle::shell::signin {

namespace {

using Clock = std::chrono::steady_clock;

// Browsers open spare connections that may never carry a request; several are served side by
// side so an idle one never holds up the redirect. More wait in the listen backlog.
constexpr std::size_t kMaxConnections = 16;
// A connection that has sent nothing for this long is closed.
constexpr auto kConnectionIdle = std::chrono::seconds(10);
// Longest an answer may take to leave (a few kilobytes over loopback).
constexpr auto kSendLimit = std::chrono::seconds(2);

struct Connection {
  int fd = -1;
  std::string buffer;
  Clock::time_point lastActive;
};

void closeFd(int fd) {
  if (fd >= 0) {
    ::close(fd);
  }
}

// Writes everything on a non-blocking socket, waiting for room at most kSendLimit.
bool sendAll(int fd, std::string_view bytes) {
  auto limit = Clock::now() + kSendLimit;
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < limit) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

bool answer(int fd, int status, std::string_view reason, std::string_view type,
            std::string_view body) {
  return sendAll(fd, net::responseHead(status, reason, type, body.size())) && sendAll(fd, body);
}

std::string listenerName(std::uint16_t port) {
  return "sign-in listener on 127.0.0.1:" + std::to_string(port);
}

} // namespace

std::optional<std::string_view> redirectQuery(std::string_view target) {
  auto mark = target.find('?');
  if (mark == std::string_view::npos) {
    return std::nullopt;
  }
  auto query = target.substr(mark + 1);
  // A redirect names a parameter `code` or `error`; `xcode=1` or `a=code=` are not one.
  for (std::string_view rest = query; !rest.empty();) {
    auto amp = rest.find('&');
    auto pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos &&
        (pair.substr(0, eq) == "code" || pair.substr(0, eq) == "error")) {
      return query;
    }
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return std::nullopt;
}

void CallbackListener::run() noexcept {
  const std::uint16_t port = socket.port();
  std::vector<Connection> conns;
  auto closeAll = [&] {
    for (auto& c : conns) {
      closeFd(c.fd);
    }
    conns.clear();
    socket = net::ListenSocket();
  };
  try {
    // The listening socket is polled, never blocked on.
    int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
      sender.send(Error::io(listenerName(port) + ": " + std::strerror(errno)));
      closeAll();
      return;
    }
    const auto deadline = Clock::now() + timing.listenerDeadline;
    std::vector<pollfd> fds;
    char chunk[4096];
    for (;;) {
      auto now = Clock::now();
      bool stopped = stop && stop->load();
      if (stopped || now >= deadline) {
        log::info("oauth", listenerName(port) + " closed without a redirect");
        closeAll();
        sender.close(stopped ? Error::cancelled(std::string(kNotCompleted))
                             : Error::timeout(std::string(kNotCompleted)));
        return;
      }
      sender.expireWait(now);

      fds.clear();
      fds.push_back(
          {socket.fd(), static_cast<short>(conns.size() < kMaxConnections ? POLLIN : 0), 0});
      for (const auto& c : conns) {
        fds.push_back({c.fd, POLLIN, 0});
      }
      auto wait = std::min<Clock::duration>(timing.pollInterval, deadline - now);
      auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
      int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(waitMs, 0)));
      if (ready <= 0) {
        // Nothing arrived, or the wait failed (EINTR): look at the flag and deadline again.
        continue;
      }
      now = Clock::now();
      if (fds[0].revents & POLLIN) {
        while (conns.size() < kMaxConnections) {
          int fd = ::accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) {
            break;
          }
          conns.push_back({fd, {}, now});
        }
      }
      // Walk backwards so closing a connection does not shift the ones still to visit; those
      // accepted just now are past the end of fds and wait for the next round.
      for (std::size_t i = std::min(conns.size(), fds.size() - 1); i-- > 0;) {
        Connection& c = conns[i];
        bool keep = true;
        if (fds[i + 1].revents == 0) {
          keep = now - c.lastActive < kConnectionIdle;
        } else {
          ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) {
            keep = false;
          } else if (n > 0) {
            c.lastActive = now;
            c.buffer.append(chunk, static_cast<std::size_t>(n));
          }
        }
        // Answer every complete request in the buffer, in arrival order.
        while (keep) {
          auto parsed = net::parseRequestHead(c.buffer);
          if (parsed.status == net::HeadStatus::NeedMore) {
            break;
          }
          if (parsed.status != net::HeadStatus::Complete) {
            bool tooLarge = parsed.status == net::HeadStatus::TooLarge;
            answer(c.fd, tooLarge ? 431 : 400,
                   tooLarge ? "Request Header Fields Too Large" : "Bad Request",
                   "text/plain; charset=utf-8", "");
            keep = false;
            break;
          }
          if (auto query = redirectQuery(parsed.head.target)) {
            answer(c.fd, 200, "OK", kCallbackPageType, callbackPage());
            sender.send(std::string(*query));
            if (raiseMainWindow) {
              try {
                raiseMainWindow();
              } catch (...) {
              }
            }
            closeAll();
            return;
          }
          c.buffer.erase(0, parsed.head.headBytes);
          keep = answer(c.fd, 404, "Not Found", "text/plain; charset=utf-8", "") &&
                 parsed.head.keepAlive && parsed.head.contentLength == 0;
        }
        if (!keep) {
          closeFd(c.fd);
          conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    }
  } catch (const std::exception& e) {
    // Only allocation can throw here; end the sign-in rather than the process.
    closeAll();
    sender.send(Error::internal(listenerName(port) + ": " + e.what()));
  } catch (...) {
    closeAll();
    sender.send(Error::internal(listenerName(port) + " failed"));
  }
}

} // namespace wrendle::shell::signin
