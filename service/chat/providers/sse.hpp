// SseDecoder: server-sent events as the providers stream them, fed bytes split anywhere.
// Lines end in LF, CRLF or CR (Gemini ends its lines in CRLF, a CR may end one piece and its LF
// start the next); `event:` and `data:` fields, data lines joined by LF, comments (`:`) and
// other fields ignored; a blank line dispatches the event. An event never completed by a blank
// line before the end of the stream is dropped, as browsers drop it.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace wrendle::service::chat::providers {

// One event longer than this is not a model's answer: the decoder fails rather than grow.
inline constexpr std::size_t kMaxSseEventBytes = 8 << 20;

struct SseEvent {
  std::string event; // empty: the default type ("message")
  std::string data;
};

class SseDecoder {
public:
  using Handler = std::function<Result<void>(const SseEvent&)>;

  // Feeds bytes; each complete event goes to `handler` in order. Stops at the first failure of
  // the handler (answered as is) or when an event grows beyond kMaxSseEventBytes (Invalid).
  Result<void> feed(std::string_view bytes, const Handler& handler);

  std::size_t eventsDispatched() const { return dispatched_; }

private:
  Result<void> line(std::string_view text, const Handler& handler);

  std::string partial_;  // the line being read
  bool afterCr_ = false; // the last byte was a CR: a following LF belongs to it
  SseEvent current_;
  bool hasData_ = false;
  std::size_t dispatched_ = 0;
};

} // namespace wrendle::service::chat::providers
