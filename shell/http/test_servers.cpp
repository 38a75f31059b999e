#include "shell/http/test_servers.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wrendle::shell::http::testing {
namespace {

// Binds a TCP socket to 127.0.0.1:0; answers the descriptor and fills in the port.
int bindLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

} // namespace

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  cv_.notify_all();
}

void Gate::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return open_; });
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_timeout(1);
}

LoopbackServer::LoopbackServer(const std::string& certPath, const std::string& keyPath)
    : server_(std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str())) {
  if (!server_->is_valid())
    throw std::runtime_error("could not load the test certificate");
  server_->set_keep_alive_timeout(1);
}

std::string testCertPath() {
  return WRENDLE_HTTP_TESTDATA "/loopback_cert.pem";
}
char patternByte(std::size_t offset) {
  return static_cast<char>(offset % 251);
}

void addStreamingRoutes(LoopbackServer& s, std::size_t bigBodyBytes) {
  auto& svr = s.server();
  svr.Get("/big", [bigBodyBytes](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(bigBodyBytes, "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::string piece(std::min<std::size_t>(length, 64 << 10), '\0');
                               for (std::size_t i = 0; i < piece.size(); ++i) {
                                 piece[i] = patternByte(offset + i);
                               }
                               return sink.write(piece.data(), piece.size());
                             });
  });
  svr.Get("/hang", [&s](const httplib::Request&, httplib::Response& res) {
    s.release().wait();
    res.set_content("late", "text/plain");
  });
  svr.Get("/stall-body", [&s](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain",
                                     [&s](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0)
                                         return sink.write("hello", 5);
                                       s.release().wait();
                                       return false;
                                     });
  });
}

std::string testKeyPath() {
  return WRENDLE_HTTP_TESTDATA "/loopback_key.pem";
}

LoopbackServer::~LoopbackServer() {
  release_.open();
  server_->stop();
  if (thread_.joinable())
    thread_.join();
}

void LoopbackServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("could not bind a loopback server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the accept loop is running, so wait for it; without this a quick
  // test could stop the server before it starts and then wait forever for its thread.
  while (!server_->is_running())
    std::this_thread::yield();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

SilentListener::SilentListener() {
  fd_ = bindLoopback(port_);
  ::listen(fd_, 16);
}

SilentListener::~SilentListener() {
  ::close(fd_);
}

RawResponder::RawResponder(std::string reply) {
  fd_ = bindLoopback(port_);
  ::listen(fd_, 4);
  thread_ = std::thread([this, fd = fd_, reply = std::move(reply)] {
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0)
      return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0)
        break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    received_ = request;
    ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  });
}

RawResponder::~RawResponder() {
  // Unblocks accept() if no client ever came.
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable())
    thread_.join();
  ::close(fd_);
}

std::string RawResponder::received() {
  if (thread_.joinable())
    thread_.join();
  return received_;
}

int closedPort() {
  int port = 0;
  int fd = bindLoopback(port);
  ::close(fd);
  return port;
}

} // namespace wrendle::shell::http::testing
