// Reading HTTP/1.1 request heads for the loopback listeners (asset server, sign-in listener).
// Only what those servers need: the request line, the headers that frame the message, and the
// raw request target exactly as received (no percent-decoding).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wrendle::shell::net {

// Longest request head accepted; a longer one is answered 431 and the connection closed.
constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
// Largest request body a loopback listener will read past (they never use bodies).
constexpr std::size_t kMaxRequestBodyBytes = 1024 * 1024;

struct RequestHead {
  std::string method;
  std::string target; // raw, as received
  bool keepAlive = true;
  std::size_t headBytes = 0;     // bytes of the head including the blank line
  std::size_t contentLength = 0; // body bytes that follow the head
};

enum class HeadStatus { Complete, NeedMore, Bad, TooLarge };

struct HeadParse {
  HeadStatus status = HeadStatus::NeedMore;
  RequestHead head;
};

// Parses the head at the start of `buffer`. NeedMore until the blank line has arrived; Bad for
// a malformed request line or framing we do not serve (chunked request bodies, bad lengths).
HeadParse parseRequestHead(std::string_view buffer);

// "HTTP/1.1 <status> <reason>\r\nContent-Type: ...\r\nContent-Length: N\r\n\r\n"
std::string responseHead(int status, std::string_view reason, std::string_view contentType,
                         std::size_t contentLength);

} // namespace wrendle::shell::net
