#include "shell/net/http_head.hpp"
#include "shell/net/loopback.hpp"

#include <gtest/gtest.h>

namespace wrendle::shell::net {
namespace {

TEST(Loopback, ATakenPortFailsToBindEvenFromTheSameProcess) {
  auto first = bindLoopback(0);
  ASSERT_TRUE(first.ok()) << first.error().message;
  auto second = bindLoopback(first->port());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, ErrorKind::Io);
}

TEST(Loopback, FirstFreeSkipsTakenPorts) {
  auto a = bindLoopback(0);
  auto b = bindLoopback(0);
  auto probe = bindLoopback(0);
  ASSERT_TRUE(a.ok() && b.ok() && probe.ok());
  std::uint16_t free = probe->port();
  probe = ListenSocket();
  std::uint16_t ports[] = {a->port(), b->port(), free};
  auto got = bindFirstFree(ports);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->port(), free);

  std::uint16_t busy[] = {a->port(), b->port()};
  EXPECT_FALSE(bindFirstFree(busy).ok());
}

TEST(HttpHead, Parses) {
  struct Row {
    std::string_view input;
    HeadStatus status;
    std::string_view method;
    std::string_view target;
    bool keepAlive;
    std::size_t contentLength;
  } rows[] = {
      {"GET /a%20b?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::Complete, "GET", "/a%20b?x=1",
       true, 0},
      {"GET / HTTP/1.0\r\n\r\n", HeadStatus::Complete, "GET", "/", false, 0},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", HeadStatus::Complete, "GET", "/", true,
       0},
      {"GET / HTTP/1.1\r\nconnection: Upgrade, Close\r\n\r\n", HeadStatus::Complete, "GET", "/",
       false, 0},
      {"POST /x HTTP/1.1\r\ncontent-length: 12\r\n\r\n", HeadStatus::Complete, "POST", "/x", true,
       12},
      {"GET / HTTP/1.1\r\nHost: h\r\n", HeadStatus::NeedMore, "", "", true, 0},
      {"", HeadStatus::NeedMore, "", "", true, 0},
      {"GET / HTTP/2\r\n\r\n", HeadStatus::Bad, "", "", true, 0},
      {"GET  / HTTP/1.1\r\n\r\n", HeadStatus::Bad, "", "", true, 0},
      {" / HTTP/1.1\r\n\r\n", HeadStatus::Bad, "", "", true, 0},
      {"GET / HTTP/1.1\r\nno colon\r\n\r\n", HeadStatus::Bad, "", "", true, 0},
      {"GET / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", HeadStatus::Bad, "", "",
       true, 0},
      {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", HeadStatus::Bad, "", "",
       true, 0},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadStatus::Bad, "", "", true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.input));
    auto p = parseRequestHead(row.input);
    EXPECT_EQ(p.status, row.status);
    if (row.status == HeadStatus::Complete) {
      EXPECT_EQ(p.head.method, row.method);
      EXPECT_EQ(p.head.target, row.target);
      EXPECT_EQ(p.head.keepAlive, row.keepAlive);
      EXPECT_EQ(p.head.contentLength, row.contentLength);
      EXPECT_EQ(p.head.headBytes, row.input.size());
    }
  }
  EXPECT_EQ(parseRequestHead(std::string(kMaxRequestHeadBytes + 1, 'a')).status,
            HeadStatus::TooLarge);
}

} // namespace
} // namespace wrendle::shell::net
