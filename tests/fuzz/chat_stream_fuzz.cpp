// A chat answer's body → SSE events → the reducer. The events must not depend on where the body
// was split, the reducer must fail cleanly or apply, and the partial-JSON reading of any text
// must never crash.
#include "client/chat/partial_json.hpp"
#include "client/chat/sse.hpp"
#include "client/chat/stream_reducer.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace wrendle::client::chat;

namespace {
std::vector<std::string> decode(std::string_view body, std::size_t piece) {
  SseDecoder sse;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    auto events = sse.feed(body.substr(at, piece));
    if (!events.ok()) {
      std::abort(); // only an event over 16 MB fails, and the input is far smaller
    }
    for (auto& data : *events) {
      out.push_back(std::move(data));
    }
  }
  return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = 1 + data[0] % 13;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> whole = decode(body, body.size() + 1);
  if (decode(body, piece) != whole) {
    std::abort(); // the events must not depend on how the body was split
  }
  StreamReducer reducer(ChatMessage{"m", "assistant", {}, std::nullopt});
  for (const std::string& event : whole) {
    (void)readPartialJson(event);
    if (event == "[DONE]") {
      continue;
    }
    if (!reducer.applyEvent(event).ok()) {
      break;
    }
  }
  (void)toJson(reducer.message()).dump();
  return 0;
}
