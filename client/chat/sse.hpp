// SseDecoder: a chat answer's body as server-sent events. Bytes arrive in pieces split anywhere
// (inside a line, a CRLF or a UTF-8 sequence); the decoder answers the data of every event the
// bytes complete, in order.
//
//   SseDecoder sse;
//   for (std::string& data : sse.feed(piece)) { ... one event's data ... }
//
// Lines end with LF, CR or CRLF; a blank line ends an event. `data:` lines (one space after the
// colon dropped) are joined with LF; comments (`:`) and the other fields (`event`, `id`,
// `retry`) are read and ignored. A byte order mark at the very start is skipped. Data that is
// not valid UTF-8 has each bad sequence replaced by U+FFFD. An event the body leaves unfinished
// (no blank line before the end) is dropped, as event streams are read everywhere.
//
// One event's data grows without bound only up to kMaxEventBytes; beyond that the decoder fails
// (the service never sends events that large; an endless line must not eat the memory).
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::client::chat {

inline constexpr std::size_t kMaxEventBytes = 16u << 20;

class SseDecoder {
public:
  // The data of each event completed by `bytes`; Invalid once an event outgrows kMaxEventBytes.
  Result<std::vector<std::string>> feed(std::string_view bytes);

private:
  void line(std::string_view text, std::vector<std::string>& out);

  std::string line_; // the unfinished line
  std::string data_; // the event's data so far, each line followed by LF
  bool hasData_ = false;
  bool afterCr_ = false; // the last byte was CR: an LF right after it ends nothing more
  bool started_ = false; // the first line has been seen (where a byte order mark may be)
};

} // namespace wrendle::client::chat
