// The event-stream decoder, fed every way a stream can be cut.
#include "service/chat/providers/sse.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wrendle::service::chat::providers {
namespace {

std::vector<std::string> decode(const std::vector<std::string_view>& pieces) {
  SseDecoder decoder;
  std::vector<std::string> out;
  for (std::string_view piece : pieces) {
    Result<void> r = decoder.feed(piece, [&](const SseEvent& e) {
      out.push_back(e.event + "|" + e.data);
      return okResult();
    });
    EXPECT_TRUE(r.ok());
  }
  return out;
}

struct Case {
  const char* label;
  std::string stream;
  std::vector<std::string> events; // "event|data"
};

TEST(SseDecoder, SameEventsWhereverTheStreamIsCut) {
  const std::vector<Case> cases = {
      {"LF lines", "data: {\"a\":1}\n\ndata: [DONE]\n\n", {"|{\"a\":1}", "|[DONE]"}},
      {"CRLF lines (Gemini)",
       "data: {\"a\":1}\r\n\r\ndata: {\"b\":2}\r\n\r\n",
       {"|{\"a\":1}", "|{\"b\":2}"}},
      {"CR lines", "data: x\r\rdata: y\r\r", {"|x", "|y"}},
      {"named events (Anthropic)",
       "event: ping\ndata: {}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n",
       {"ping|{}", "message_stop|{\"type\":\"message_stop\"}"}},
      {"comments and unknown fields ignored",
       ": keep-alive\n\nid: 7\nretry: 10\ndata: z\n\n",
       {"|z"}},
      {"data lines joined by LF", "data: one\ndata:two\n\n", {"|one\ntwo"}},
      {"an unfinished event is dropped", "data: done\n\ndata: cut", {"|done"}},
      {"UTF-8 split mid-character",
       "data: caf\xc3\xa9 \xe2\x80\x94 ok\n\n",
       {"|caf\xc3\xa9 \xe2\x80\x94 ok"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode({c.stream}), c.events) << c.label << ", whole";
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
      std::string_view s = c.stream;
      EXPECT_EQ(decode({s.substr(0, cut), s.substr(cut)}), c.events)
          << c.label << ", cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < c.stream.size(); ++i)
      bytes.push_back(std::string_view(c.stream).substr(i, 1));
    EXPECT_EQ(decode(bytes), c.events) << c.label << ", byte by byte";
  }
}

TEST(SseDecoder, HandlerFailureAndOverlongEventsStopTheStream) {
  SseDecoder decoder;
  int seen = 0;
  Result<void> r =
      decoder.feed("data: 1\n\ndata: 2\n\ndata: 3\n\n", [&](const SseEvent&) -> Result<void> {
        if (++seen == 2)
          return fail(Error::invalid("second"));
        return okResult();
      });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "second");
  EXPECT_EQ(seen, 2);

  SseDecoder big;
  std::string line = "data: " + std::string(kMaxSseEventBytes + 1, 'x');
  Result<void> tooLong = big.feed(line, [](const SseEvent&) { return okResult(); });
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error().kind, ErrorKind::Invalid);
}

} // namespace
} // namespace wrendle::service::chat::providers
