#include "service/http/guarded_server.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace wrendle::service::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadBuffer = 16 * 1024;
// While waiting for a connection's next request, how often the server's stop is looked at.
constexpr milliseconds kIdleStep{100};
constexpr std::string_view kBusyReason = "Too many connections from this address.\n";

// The answer to a connection over its address's cap.
const std::string& busyAnswer() {
  static const std::string answer =
      "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: text/plain\r\n"
      "Content-Length: " +
      std::to_string(kBusyReason.size()) + "\r\n\r\n" + std::string(kBusyReason);
  return answer;
}

// Waits until `fd` is ready for `events`, at most `wait`; false on a timeout or an error.
bool ready(int fd, short events, milliseconds wait) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0)));
    if (n >= 0 || errno != EINTR)
      return n > 0;
  }
}

void addressOf(const sockaddr_storage& a, std::string& ip, int& port) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
    port = ntohs(v6.sin6_port);
  }
  ip = text.data();
}

void peer(int fd, bool local, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  const int got = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size)
                        : ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ip.clear();
  port = 0;
  if (got == 0)
    addressOf(a, ip, port);
}

// One connection, read and written as the request reader and the response writer ask.
class GuardedStream final : public httplib::Stream {
public:
  // `ip` and `port`: the peer's, read once for the connection (every request asks for them).
  GuardedStream(int fd, std::string ip, int port, milliseconds readTimeout,
                milliseconds writeTimeout)
      : fd_(fd), ip_(std::move(ip)), port_(port), readTimeout_(readTimeout),
        writeTimeout_(writeTimeout) {}

  // From the request's first byte to its last header; a read past it fails.
  void armHeadDeadline(Clock::time_point at) { headDeadline_ = at; }
  void disarmHeadDeadline() { headDeadline_.reset(); }
  // Whether a head ran past its deadline: the connection is not used again.
  bool headExpired() const { return headExpired_; }

  // Whether a next request starts within `wait`, looking at `stopping` every step.
  template <typename Stop> bool awaitRequest(milliseconds wait, Stop stopping) {
    if (start_ < end_)
      return true;
    const auto until = Clock::now() + wait;
    while (!stopping()) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      if (left.count() <= 0)
        return false;
      if (ready(fd_, POLLIN, std::min(left, kIdleStep)))
        return true;
    }
    return false;
  }

  bool is_readable() const override { return start_ < end_ || ready(fd_, POLLIN, readWait()); }
  bool is_writable() const override { return ready(fd_, POLLOUT, writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_ && !fill())
      return -1;
    const size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (bool waited = false;; waited = true) {
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0)
        return n;
      if (errno == EINTR)
        continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || waited ||
          !ready(fd_, POLLOUT, writeTimeout_))
        return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = ip_;
    port = port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    peer(fd_, true, ip, port);
  }
  socket_t socket() const override { return fd_; }

private:
  // The read timeout, cut short by the head's deadline while it runs.
  milliseconds readWait() const {
    if (!headDeadline_)
      return readTimeout_;
    const auto left = std::chrono::ceil<milliseconds>(*headDeadline_ - Clock::now());
    return std::min(readTimeout_, std::max(left, milliseconds{0}));
  }

  // Reads what the socket has (waiting for it when it has nothing yet); false at the end of the
  // connection, on an error, a timeout or a head past its deadline.
  bool fill() {
    start_ = end_ = 0;
    for (bool waited = false;; waited = true) {
      if (headDeadline_ && Clock::now() >= *headDeadline_) {
        headExpired_ = true;
        return false;
      }
      const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (n > 0) {
        end_ = static_cast<size_t>(n);
        return true;
      }
      if (n == 0)
        return false;
      if (errno == EINTR)
        continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || (waited && !headDeadline_))
        return false;
      const milliseconds wait = readWait();
      if (!ready(fd_, POLLIN, wait)) {
        // A wait the head's deadline cut short ends the head: most heads past it end here.
        headExpired_ = headDeadline_ && wait < readTimeout_;
        return false;
      }
    }
  }

  int fd_;
  std::string ip_;
  int port_;
  milliseconds readTimeout_;
  milliseconds writeTimeout_;
  std::optional<Clock::time_point> headDeadline_;
  bool headExpired_ = false;
  std::array<char, kReadBuffer> buffer_{};
  size_t start_ = 0;
  size_t end_ = 0;
};

milliseconds timeout(time_t s, time_t us) {
  return milliseconds{static_cast<int64_t>(s) * 1000 + static_cast<int64_t>(us) / 1000};
}

} // namespace

bool GuardedServer::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  int& open = open_[address];
  if (open >= limits_.connectionsPerAddress)
    return false;
  ++open;
  return true;
}

void GuardedServer::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (auto it = open_.find(address); it != open_.end() && --it->second <= 0)
    open_.erase(it);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  std::string address;
  int port = 0;
  peer(sock, false, address, port);
  bool served = false;
  if (!admit(address)) {
    const std::string& busy = busyAnswer();
    ::send(sock, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } else {
    GuardedStream stream(sock, address, port, timeout(read_timeout_sec_, read_timeout_usec_),
                         timeout(write_timeout_sec_, write_timeout_usec_));
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    const milliseconds keepAlive = timeout(keep_alive_timeout_sec_, 0);
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!stream.awaitRequest(keepAlive, stopping))
        break;
      bool closed = false;
      stream.armHeadDeadline(Clock::now() + milliseconds{limits_.headDeadlineMs});
      served = process_request(stream, left == 1, closed,
                               [&stream](httplib::Request&) { stream.disarmHeadDeadline(); });
      stream.disarmHeadDeadline();
      if (!served || closed || stream.headExpired())
        break;
    }
    release(address);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

} // namespace wrendle::service::http
