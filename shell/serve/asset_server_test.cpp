#include "base/log.hpp"
#include "shell/net/http_head.hpp"
#include "shell/serve/asset_server.hpp"
#include "shell/serve/content_type.hpp"

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wrendle::shell::serve {
namespace {

std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

constexpr std::string_view kIndexHtml = "<!doctype html><title>Wrendle</title>";
constexpr std::string_view kMainJs = "console.log('main')";
constexpr std::string_view kMainCss = "body{}";
constexpr std::string_view kUpperJs = "upper";

const EmbeddedFile kFiles[] = {
    {"index.html", bytes(kIndexHtml)},
    {"assets/index-ab12.js", bytes(kMainJs)},
    {"assets/index-cd34.css", bytes(kMainCss)},
    {"assets/SHOUT.JS", bytes(kUpperJs)},
};

std::string str(std::span<const unsigned char> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

TEST(AssetRoute, RoutesRawTargets) {
  auto tree = AssetTree::fromFiles(kFiles);
  struct Row {
    std::string_view target;
    int status;
    std::string_view type;
    std::string_view body;
  } rows[] = {
      {"/", 200, "text/html; charset=utf-8", kIndexHtml},
      {"", 200, "text/html; charset=utf-8", kIndexHtml},
      {"/index.html", 200, "text/html; charset=utf-8", kIndexHtml},
      {"/assets/index-ab12.js?v=3&x=/y", 200, "text/javascript; charset=utf-8", kMainJs},
      {"//assets//index-cd34.css", 200, "text/css; charset=utf-8", kMainCss},
      {"///assets/./index-cd34.css", 200, "text/html; charset=utf-8", kIndexHtml},
      {"/assets", 200, "text/html; charset=utf-8", kIndexHtml},
      {"/assets/", 200, "text/html; charset=utf-8", kIndexHtml},
      {"/projects/42/documents/7", 200, "text/html; charset=utf-8", kIndexHtml},
      {"/assets/SHOUT.JS", 200, "application/octet-stream", kUpperJs},
      {"/assets/index%2Dab12.js", 200, "text/html; charset=utf-8", kIndexHtml},
      {"?only=query", 200, "text/html; charset=utf-8", kIndexHtml},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.target));
    auto a = route(tree, row.target);
    EXPECT_EQ(a.status, row.status);
    EXPECT_EQ(a.contentType, row.type);
    EXPECT_EQ(str(a.body), row.body);
  }
}

TEST(AssetRoute, MissingIndexIsNotFound) {
  const EmbeddedFile only[] = {{"assets/a.js", bytes(kMainJs)}};
  auto tree = AssetTree::fromFiles(only);
  for (std::string_view target : {"/", "/nothing", "/assets"}) {
    SCOPED_TRACE(std::string(target));
    auto a = route(tree, target);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.contentType, "text/plain; charset=UTF-8");
    EXPECT_EQ(str(a.body), "not found");
  }
  EXPECT_EQ(route(tree, "/assets/a.js").status, 200);
}

TEST(ContentType, Table) {
  struct Row {
    std::string_view path;
    std::string_view type;
  } rows[] = {
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.mjs", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.html", "text/html; charset=utf-8"},
      {"a.json", "application/json"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.woff2", "font/woff2"},
      {"a.JS", "application/octet-stream"},
      {"a.Html", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
      {"dir.js/file", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"a.\xff\xfe", "application/octet-stream"},
      {"a.", "application/octet-stream"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path));
    EXPECT_EQ(content_type(extensionOf(row.path)), row.type);
  }
}

// A blocking loopback client: one connection, requests written and answers read in order.
class Client {
public:
  // `receiveBuffer` > 0 shrinks the socket's receive buffer (a peer that reads slowly).
  explicit Client(std::uint16_t port, int readTimeoutSeconds = 10, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{readTimeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  void send(std::string_view request) {
    ASSERT_EQ(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }

  // Reads one answer: head and a body of Content-Length bytes.
  std::string readAnswer(std::string* body) {
    while (buf_.find("\r\n\r\n") == std::string::npos && fill()) {
    }
    auto end = buf_.find("\r\n\r\n");
    if (end == std::string::npos) {
      return {};
    }
    std::string head = buf_.substr(0, end + 4);
    buf_.erase(0, end + 4);
    auto pos = head.find("Content-Length: ");
    std::size_t len = pos == std::string::npos ? 0 : std::stoul(head.substr(pos + 16));
    while (buf_.size() < len && fill()) {
    }
    *body = buf_.substr(0, len);
    buf_.erase(0, len);
    return head;
  }

  // True when the server closed the connection (not when the read timed out).
  bool closedByServer() { return !fill() && buf_.empty() && eof_; }

private:
  bool fill() {
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    eof_ = n == 0;
    if (n <= 0) {
      return false;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string buf_;
};

class LiveServer : public ::testing::Test {
protected:
  void SetUp() override { serve(kFiles, {}); }
  void serve(std::span<const EmbeddedFile> files, ServerLimits limits) {
    if (server_) {
      TearDown();
    }
    tree_ = AssetTree::fromFiles(files);
    auto bound = net::bindLoopback(0);
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    server_ = std::make_unique<Server>(tree_, std::move(*bound), limits);
    thread_ = std::thread([this] { server_->run(); });
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
    server_.reset();
  }
  AssetTree tree_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

TEST_F(LiveServer, AnswersWithExactlyTheTwoHeaders) {
  Client c(server_->port());
  ASSERT_TRUE(c.connected());
  c.send(
      "GET /assets/index-ab12.js?cache=1 HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, br\r\n\r\n");
  std::string body;
  auto head = c.readAnswer(&body);
  EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nContent-Type: text/javascript; charset=utf-8\r\n"
                  "Content-Length: " +
                      std::to_string(kMainJs.size()) + "\r\n\r\n");
  EXPECT_EQ(body, kMainJs);
}

TEST_F(LiveServer, IdleKeepAliveConnectionDoesNotBlockAnother) {
  Client first(server_->port());
  first.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string body;
  EXPECT_NE(first.readAnswer(&body).find("200 OK"), std::string::npos);
  // `first` stays open and idle; a second connection is still answered at once.
  Client second(server_->port());
  second.send("GET /assets/index-cd34.css HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(second.readAnswer(&body).find("text/css"), std::string::npos);
  EXPECT_EQ(body, kMainCss);
  // And the first connection is still usable afterwards.
  first.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(first.readAnswer(&body).find("text/html"), std::string::npos);
}

TEST_F(LiveServer, PipelinedRequestsAnsweredInOrderAndBodiesSkipped) {
  Client c(server_->port());
  c.send("POST /index.html HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
         "GET /assets/index-cd34.css HTTP/1.1\r\n\r\n"
         "HEAD /assets/index-ab12.js HTTP/1.1\r\nConnection: close\r\n\r\n");
  std::string body;
  EXPECT_NE(c.readAnswer(&body).find("text/html"), std::string::npos);
  EXPECT_EQ(body, kIndexHtml);
  EXPECT_NE(c.readAnswer(&body).find("text/css"), std::string::npos);
  EXPECT_NE(c.readAnswer(&body).find("text/javascript"), std::string::npos);
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(LiveServer, MalformedRequestsAreRefusedAndTheServerGoesOn) {
  for (std::string_view bad :
       {std::string_view("NONSENSE\r\n\r\n"),
        std::string_view("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"),
        std::string_view("GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n")}) {
    Client c(server_->port());
    c.send(bad);
    std::string body;
    EXPECT_NE(c.readAnswer(&body).find("400 Bad Request"), std::string::npos);
    EXPECT_TRUE(c.closedByServer());
  }
  Client big(server_->port());
  big.send("GET /" + std::string(net::kMaxRequestHeadBytes + 10, 'a'));
  std::string body;
  EXPECT_NE(big.readAnswer(&body).find("431"), std::string::npos);

  Client ok(server_->port());
  ok.send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_NE(ok.readAnswer(&body).find("200 OK"), std::string::npos);
}

// Other local programs can connect to the server too. Whatever they do, the page's next request
// is answered: each row sets up stalled peers, then a fresh client (which gives up after 5 s,
// well before the limits that would otherwise free the server) asks for the index page.
TEST_F(LiveServer, StalledPeersDoNotHoldUpThePage) {
  static const std::string big(8 << 20, 'b'); // far more than the socket buffers hold
  const EmbeddedFile files[] = {{"index.html", bytes(kIndexHtml)}, {"big.js", bytes(big)}};
  struct Row {
    const char* label;
    std::function<void(std::uint16_t, std::vector<std::unique_ptr<Client>>&)> stall;
  } rows[] = {
      {"more silent connections than the server keeps",
       [](std::uint16_t port, auto& held) {
         for (int i = 0; i < 12; ++i) {
           held.push_back(std::make_unique<Client>(port));
         }
       }},
      {"connections that send half a head and stop",
       [](std::uint16_t port, auto& held) {
         for (int i = 0; i < 12; ++i) {
           held.push_back(std::make_unique<Client>(port));
           held.back()->send("GET / HT");
         }
       }},
      {"a peer that asks for a large file and never reads it",
       [](std::uint16_t port, auto& held) {
         held.push_back(std::make_unique<Client>(port, 10, 4096));
         held.back()->send("GET /big.js HTTP/1.1\r\n\r\n");
         // Let the server fill the socket and find it blocked.
         std::this_thread::sleep_for(std::chrono::milliseconds(200));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Long deadlines: only the non-blocking loop and the eviction at the cap can let the page in.
    serve(files, {.maxConnections = 8,
                  .headDeadline = std::chrono::seconds(60),
                  .sendStall = std::chrono::seconds(60)});
    std::vector<std::unique_ptr<Client>> held;
    row.stall(server_->port(), held);
    Client page(server_->port(), 5);
    page.send("GET / HTTP/1.1\r\n\r\n");
    std::string body;
    EXPECT_NE(page.readAnswer(&body).find("200 OK"), std::string::npos);
    EXPECT_EQ(body, kIndexHtml);
  }
}

TEST_F(LiveServer, AHeadThatDoesNotCompleteInTimeClosesTheConnection) {
  serve(kFiles, {.maxConnections = 8,
                 .headDeadline = std::chrono::milliseconds(300),
                 .sendStall = std::chrono::seconds(60)});
  Client slow(server_->port(), 5);
  slow.send("GET / HTTP/1.1\r\nHost: x\r\n");
  EXPECT_TRUE(slow.closedByServer());
  // An answered keep-alive connection gets the same time for its next head.
  Client idle(server_->port(), 5);
  idle.send("GET / HTTP/1.1\r\n\r\n");
  std::string body;
  EXPECT_NE(idle.readAnswer(&body).find("200 OK"), std::string::npos);
  EXPECT_TRUE(idle.closedByServer());
}

TEST(AssetStart, TakesTheFirstFreePreferredPortThenAnEphemeralOne) {
  // Two ports of our own choosing stand in for the preferred list, so the test needs no fixed
  // port: hold the first, leave the second free.
  auto held = net::bindLoopback(0);
  auto probe = net::bindLoopback(0);
  ASSERT_TRUE(held.ok() && probe.ok());
  std::uint16_t freePort = probe->port();
  probe = net::ListenSocket(); // release it
  static const AssetTree tree = AssetTree::fromFiles(kFiles);
  log::ScopedTestSink logged;
  std::uint16_t preferred[] = {held->port(), freePort};
  auto port = start(tree, preferred);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(*port, freePort);
  EXPECT_TRUE(logged->contains("serve", "serving on 127.0.0.1:" + std::to_string(freePort)));
  EXPECT_FALSE(logged->contains("serve", "every preferred port is busy"));

  std::uint16_t allBusy[] = {held->port(), freePort};
  auto fallback = start(tree, allBusy);
  ASSERT_TRUE(fallback.ok());
  EXPECT_TRUE(logged->contains(
      "serve", "every preferred port is busy; falling back to an ephemeral one. This launch gets "
               "a fresh origin, so the sign-in will not be remembered."));
  EXPECT_NE(*fallback, held->port());
  EXPECT_NE(*fallback, freePort);
  Client c(*fallback);
  c.send("GET / HTTP/1.1\r\n\r\n");
  std::string body;
  EXPECT_NE(c.readAnswer(&body).find("200 OK"), std::string::npos);
}

} // namespace
} // namespace wrendle::shell::serve
