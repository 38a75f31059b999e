#include "shell/net/http_head.hpp"

#include <algorithm>
#include <charconv>

namespace wrendle::shell::net {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

bool containsToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    auto comma = list.find(',');
    auto item = trimOws(list.substr(0, comma));
    if (iequals(item, token)) {
      return true;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    list.remove_prefix(comma + 1);
  }
  return false;
}

} // namespace

HeadParse parseRequestHead(std::string_view buffer) {
  HeadParse out;
  auto end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    out.status = buffer.size() > kMaxRequestHeadBytes ? HeadStatus::TooLarge : HeadStatus::NeedMore;
    return out;
  }
  if (end + 4 > kMaxRequestHeadBytes) {
    out.status = HeadStatus::TooLarge;
    return out;
  }
  out.head.headBytes = end + 4;
  std::string_view head = buffer.substr(0, end);

  auto lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);

  auto sp1 = requestLine.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1) {
    out.status = HeadStatus::Bad;
    return out;
  }
  std::string_view version = requestLine.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    out.status = HeadStatus::Bad;
    return out;
  }
  out.head.method = std::string(requestLine.substr(0, sp1));
  out.head.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
  out.head.keepAlive = version == "HTTP/1.1";

  bool sawLength = false;
  while (!rest.empty()) {
    auto eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? "" : rest.substr(eol + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      out.status = HeadStatus::Bad;
      return out;
    }
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimOws(line.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      std::size_t n = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || p != value.data() + value.size() ||
          (sawLength && n != out.head.contentLength) || n > kMaxRequestBodyBytes) {
        out.status = HeadStatus::Bad;
        return out;
      }
      sawLength = true;
      out.head.contentLength = n;
    } else if (iequals(name, "Transfer-Encoding")) {
      // Chunked request bodies are never sent by the web view; refusing them keeps framing simple.
      out.status = HeadStatus::Bad;
      return out;
    } else if (iequals(name, "Connection")) {
      if (containsToken(value, "close")) {
        out.head.keepAlive = false;
      } else if (containsToken(value, "keep-alive")) {
        out.head.keepAlive = true;
      }
    }
  }
  out.status = HeadStatus::Complete;
  return out;
}

std::string responseHead(int status, std::string_view reason, std::string_view contentType,
                         std::size_t contentLength) {
  std::string out;
  out.reserve(128);
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += reason;
  out += "\r\nContent-Type: ";
  out += contentType;
  out += "\r\nContent-Length: ";
  out += std::to_string(contentLength);
  out += "\r\n\r\n";
  return out;
}

} // namespace wrendle::shell::net
