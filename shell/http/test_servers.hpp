// Loopback servers for the HTTP client and proxy tests. Everything binds 127.0.0.1 at an
// ephemeral port.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace wrendle::shell::http::testing {

// Waits for an asynchronous answer. The bound only turns a hang into a failure; no test relies
// on timing.
template <typename T> T await(std::future<T>& f) {
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    throw std::runtime_error("no answer within 30 s");
  }
  return f.get();
}

// A one-way latch: wait() returns once open() has been called.
class Gate {
public:
  void open();
  void wait();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A cpp-httplib server on its own thread. Add routes through server() before start().
// Handlers that must hang wait on release(), which opens when the server is being destroyed.
class LoopbackServer {
public:
  LoopbackServer();
  // An HTTPS server with the given certificate and key (PEM files).
  LoopbackServer(const std::string& certPath, const std::string& keyPath);
  ~LoopbackServer();

  httplib::Server& server() { return *server_; }
  Gate& release() { return release_; }
  void start();
  int port() const { return port_; }
  std::string url(std::string_view path) const; // "http://127.0.0.1:<port>" + path

private:
  std::unique_ptr<httplib::Server> server_;
  Gate release_;
  std::thread thread_;
  int port_ = 0;
};

// The byte at `offset` of every big test body: a pattern that catches lost or reordered pieces.
char patternByte(std::size_t offset);

// Routes both the client and the proxy tests stream through:
//   /big         `bigBodyBytes` of patternByte, in pieces of at most 64 KiB
//   /hang        answers only once the server is being destroyed
//   /stall-body  sends "hello", then nothing until the server is being destroyed
void addStreamingRoutes(LoopbackServer& s, std::size_t bigBodyBytes);

// The test certificate for 127.0.0.1 (IP address only, self-signed) and its key.
std::string testCertPath();
std::string testKeyPath();

// A socket listening on 127.0.0.1 that never accepts: connections complete in the kernel's
// backlog and then hear nothing.
class SilentListener {
public:
  SilentListener();
  ~SilentListener();
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// Accepts one connection, reads the request head, writes `reply` verbatim and closes.
class RawResponder {
public:
  explicit RawResponder(std::string reply);
  ~RawResponder();
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The request head as received, once the exchange is over.
  std::string received();

private:
  int fd_ = -1;
  int port_ = 0;
  std::string received_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int closedPort();

} // namespace wrendle::shell::http::testing
