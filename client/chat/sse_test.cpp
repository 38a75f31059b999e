#include "client/chat/sse.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wrendle::client::chat {
namespace {

std::vector<std::string> decodeInPieces(std::string_view body, std::size_t piece) {
  SseDecoder sse;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    Result<std::vector<std::string>> events = sse.feed(body.substr(at, piece));
    EXPECT_TRUE(events.ok());
    for (std::string& data : *events) {
      out.push_back(std::move(data));
    }
  }
  return out;
}

struct Row {
  const char* label;
  std::string body;
  std::vector<std::string> events;
};

TEST(SseDecoder, ReadsEventsHoweverTheBodyIsSplit) {
  const std::vector<Row> rows = {
      {"two events", "data: {\"a\":1}\n\ndata: [DONE]\n\n", {"{\"a\":1}", "[DONE]"}},
      {"CRLF and CR line ends", "data: x\r\n\r\ndata: y\r\rdata: z\n\n", {"x", "y", "z"}},
      {"data lines joined with LF", "data: one\ndata:two\ndata:  three\n\n", {"one\ntwo\n three"}},
      {"comments and other fields ignored",
       ": keep-alive\nevent: chunk\nid: 7\nretry: 10\ndata: d\n\n",
       {"d"}},
      {"blank lines without data dispatch nothing", "\n\n\nevent: x\n\ndata: d\n\n", {"d"}},
      {"an empty data line is an empty event", "data:\n\n", {""}},
      {"a field without a colon", "data\n\n", {""}},
      {"the byte order mark at the start is skipped",
       "\xEF\xBB\xBF"
       "data: a\n\n",
       {"a"}},
      {"an unfinished event at the end is dropped", "data: a\n\ndata: b\n", {"a"}},
      {"multi-byte UTF-8 kept whole",
       "data: caf\xC3\xA9 \xF0\x9F\x98\x80\n\n",
       {"caf\xC3\xA9 \xF0\x9F\x98\x80"}},
      {"invalid UTF-8 replaced",
       "data: a\xFF"
       "b\n\n",
       {"a\xEF\xBF\xBD"
        "b"}},
  };
  for (const Row& row : rows) {
    for (std::size_t piece : {row.body.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      EXPECT_EQ(decodeInPieces(row.body, piece), row.events)
          << row.label << ", pieces of " << piece;
    }
  }
}

TEST(SseDecoder, RefusesAnEventThatNeverEnds) {
  SseDecoder sse;
  const std::string megabyte(1u << 20, 'x');
  Result<std::vector<std::string>> fed = sse.feed("data: ");
  for (std::size_t i = 0; fed.ok() && i <= kMaxEventBytes / megabyte.size(); ++i) {
    fed = sse.feed(megabyte);
  }
  ASSERT_FALSE(fed.ok());
  EXPECT_EQ(fed.error().kind, ErrorKind::Invalid);
}

} // namespace
} // namespace wrendle::client::chat
