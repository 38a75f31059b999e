#include "client/offline/fault_proxy.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace wrendle::client::testing {

namespace {

void setTimeouts(int fd) {
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The whole request, with its Connection header replaced by "close"; empty when unreadable.
std::string readRequest(int fd) {
  std::string data;
  char buf[16384];
  std::size_t headEnd = std::string::npos;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      return {};
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, headEnd + 2);
  std::string body = data.substr(headEnd + 4);
  std::size_t length = 0;
  std::string rewritten;
  std::size_t start = 0;
  for (std::size_t eol; (eol = head.find("\r\n", start)) != std::string::npos; start = eol + 2) {
    const std::string line = head.substr(start, eol - start);
    const std::string name = lower(line.substr(0, line.find(':')));
    if (name == "content-length") {
      length = std::stoul(line.substr(line.find(':') + 1));
    }
    if (name != "connection") {
      rewritten += line + "\r\n";
    }
  }
  while (body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      return {};
    }
    body.append(buf, static_cast<std::size_t>(n));
  }
  return rewritten + "Connection: close\r\n\r\n" + body;
}

// The service's whole answer (it closes the connection after it); empty when unreachable.
std::string forward(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  setTimeouts(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && sendAll(fd, request)) {
    char buf[16384];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
      answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

} // namespace

FaultProxy::FaultProxy(int targetPort, std::uint32_t seed) : target_(targetPort), random_(seed) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    throw std::runtime_error("the fault proxy could not listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FaultProxy::~FaultProxy() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void FaultProxy::setOdds(Odds odds) {
  std::lock_guard lock(mu_);
  odds_ = odds;
}

void FaultProxy::queue(Fault fault) {
  std::lock_guard lock(mu_);
  queued_.push_back(fault);
}

FaultProxy::Fault FaultProxy::next() {
  std::lock_guard lock(mu_);
  if (!queued_.empty()) {
    const Fault f = queued_.front();
    queued_.pop_front();
    return f;
  }
  int draw = static_cast<int>(random_() % 100);
  for (const auto& [odds, fault] :
       {std::pair{odds_.dropBefore, Fault::DropBefore},
        std::pair{odds_.dropAfter, Fault::DropAfter}, std::pair{odds_.error500, Fault::Error500},
        std::pair{odds_.delay, Fault::Delay}}) {
    if (draw < odds) {
      return fault;
    }
    draw -= odds;
  }
  return Fault::Pass;
}

void FaultProxy::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      continue;
    }
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client >= 0) {
      handle(client);
      ::close(client);
    }
  }
}

void FaultProxy::handle(int client) {
  setTimeouts(client);
  const std::string request = readRequest(client);
  if (request.empty()) {
    return;
  }
  switch (next()) {
  case Fault::DropBefore:
    ++droppedBefore;
    return;
  case Fault::Error500:
    ++failed;
    sendAll(client, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                    "Content-Length: 13\r\nConnection: close\r\n\r\nproxy failure");
    return;
  case Fault::DropAfter:
    ++droppedAfter;
    (void)forward(target_, request);
    return;
  case Fault::Delay: {
    ++delayed;
    std::uniform_int_distribution<int> ms(5, 40);
    int wait = 0;
    {
      std::lock_guard lock(mu_);
      wait = ms(random_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    sendAll(client, forward(target_, request));
    return;
  }
  case Fault::Pass:
    ++passed;
    sendAll(client, forward(target_, request));
    return;
  }
}

} // namespace wrendle::client::testing
