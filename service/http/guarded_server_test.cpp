// The server's guards, over real loopback connections driven byte by byte: a slow request head
// is cut off at its deadline while others are served, and an address over its cap is answered
// 503 until one of its connections ends.
#include "service/testing/service_harness.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wrendle::service::testing {
namespace {

using namespace std::chrono_literals;

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{30, 0}; // no test blocks for ever on a server that does not answer
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

bool sendText(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One answer on a connection that stays open: its status line, headers and body.
std::string answerOn(int fd) {
  std::string got;
  char chunk[4096];
  size_t length = std::string::npos;
  for (;;) {
    const size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      if (length == std::string::npos) {
        const size_t at = got.find("Content-Length: ");
        length = at == std::string::npos || at > end ? 0 : std::stoul(got.substr(at + 16));
      }
      if (got.size() >= end + 4 + length)
        return got;
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
      return got;
    got.append(chunk, static_cast<size_t>(n));
  }
}

const std::string kMetadata =
    "GET /.well-known/oauth-authorization-server HTTP/1.1\r\nHost: t\r\n\r\n";

TEST(GuardedServer, ASlowHeadIsCutOffAtItsDeadlineAndTheOthersAreServed) {
  TempDir dir;
  SystemClock clock;
  ServiceConfig config;
  config.threads = 4; // every worker held by a slow head, as 70 of them held 64
  config.connections.headDeadlineMs = 1000;
  config.connections.connectionsPerAddress = 100;
  RunningService service(dir.path(), clock, config);

  // Each sends its request line, then a header line every 250 ms (well inside the read
  // timeout) for up to 10 s, and never the blank line that ends a head.
  constexpr int kSlow = 6;
  std::atomic<int> cutOff{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.emplace_back([&] {
      const int fd = connectTo(service.port());
      bool open = sendText(fd, "GET /api/v1/workspace HTTP/1.1\r\n");
      for (int line = 0; open && line < 40; ++line) {
        std::this_thread::sleep_for(250ms);
        open = sendText(fd, "X-Slow: " + std::to_string(line) + "\r\n");
        // The server may answer 400 first; then it closes its end.
        char chunk[512];
        ssize_t n = 0;
        while (open && (n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
        }
        if (n == 0)
          open = false;
      }
      if (!open)
        ++cutOff;
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(200ms);
  auto client = service.client();
  auto answer = client->Get("/.well-known/oauth-authorization-server");
  for (auto& t : slow)
    t.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(cutOff.load(), kSlow) << "every slow head is closed before it completes";
}

TEST(GuardedServer, AnAddressOverItsCapIsAnsweredBusyUntilOneOfItsConnectionsEnds) {
  TempDir dir;
  SystemClock clock;
  ServiceConfig config;
  config.keepAliveTimeoutS = 30; // the held connections stay open while the test runs
  config.connections.connectionsPerAddress = 3;
  RunningService service(dir.path(), clock, config);

  // Three connections, each answered once and kept open: the address's three places.
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(connectTo(service.port()));
    ASSERT_TRUE(sendText(held.back(), kMetadata));
    ASSERT_EQ(answerOn(held.back()).rfind("HTTP/1.1 200", 0), 0u);
  }
  const int fourth = connectTo(service.port());
  sendText(fourth, kMetadata);
  const std::string busy = answerOn(fourth);
  EXPECT_EQ(busy.rfind("HTTP/1.1 503", 0), 0u) << busy;
  EXPECT_NE(busy.find("Too many connections from this address."), std::string::npos);
  ::close(fourth);

  // One ends; its place is free again once the server has seen it go.
  ::close(held.back());
  held.pop_back();
  std::string again;
  for (int attempt = 0; attempt < 50 && again.rfind("HTTP/1.1 200", 0) != 0; ++attempt) {
    std::this_thread::sleep_for(100ms);
    const int fd = connectTo(service.port());
    sendText(fd, kMetadata);
    again = answerOn(fd);
    ::close(fd);
  }
  EXPECT_EQ(again.rfind("HTTP/1.1 200", 0), 0u) << again;
  for (int fd : held)
    ::close(fd);
}

} // namespace
} // namespace wrendle::service::testing
