// Replays the transcripts of testdata/ (format in the README there) against the reducer.
#include "client/chat/sse.hpp"
#include "client/chat/stream_reducer.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#ifndef WRENDLE_CHAT_TESTDATA
#error "WRENDLE_CHAT_TESTDATA names the transcripts' folder"
#endif

namespace wrendle::client::chat {
namespace {

using nlohmann::json;

struct Outcome {
  json message;
  std::vector<bool> published;
  json data = json::array();
  json finishReason;
  json error;
};

ChatMessage startingMessage(const json& transcript) {
  if (!transcript.contains("message")) {
    return ChatMessage{"new", "assistant", {}, std::nullopt};
  }
  Result<ChatMessage> message = messageFromJson(transcript["message"]);
  EXPECT_TRUE(message.ok());
  return message.ok() ? *message : ChatMessage{};
}

std::string eventData(const json& event) {
  return event.is_string() ? event.get<std::string>() : event.dump();
}

void applyOne(StreamReducer& reducer, const std::string& data, Outcome& out) {
  if (data == "[DONE]" || !out.error.is_null()) {
    return;
  }
  Result<StreamReducer::Applied> applied = reducer.applyEvent(data);
  if (!applied.ok()) {
    out.error = applied.error().message;
    return;
  }
  out.published.push_back(applied->publish);
  if (applied->data) {
    out.data.push_back(*applied->data);
  }
}

Outcome finish(const StreamReducer& reducer, Outcome out) {
  out.message = toJson(reducer.message());
  out.finishReason = reducer.finishReason() ? json(*reducer.finishReason()) : json();
  return out;
}

Outcome replayEvents(const json& transcript) {
  StreamReducer reducer(startingMessage(transcript));
  Outcome out;
  for (const json& event : transcript["events"]) {
    applyOne(reducer, eventData(event), out);
  }
  return finish(reducer, std::move(out));
}

// The same events as one event-stream body, fed in pieces of `piece` bytes.
Outcome replayBody(const json& transcript, std::size_t piece) {
  std::string body;
  for (const json& event : transcript["events"]) {
    body += "data: " + eventData(event) + "\n\n";
  }
  StreamReducer reducer(startingMessage(transcript));
  SseDecoder sse;
  Outcome out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    Result<std::vector<std::string>> events = sse.feed(std::string_view(body).substr(at, piece));
    EXPECT_TRUE(events.ok());
    for (const std::string& data : *events) {
      applyOne(reducer, data, out);
    }
  }
  return finish(reducer, std::move(out));
}

std::vector<std::filesystem::path> transcripts() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(WRENDLE_CHAT_TESTDATA)) {
    if (entry.path().extension() == ".json") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

json readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

void expectOutcome(const Outcome& got, const json& expect, const std::string& label) {
  EXPECT_EQ(got.message, expect["message"]) << label;
  EXPECT_EQ(json(got.published), expect["published"]) << label;
  EXPECT_EQ(got.data, expect.value("data", json::array())) << label;
  EXPECT_EQ(got.finishReason, expect.value("finishReason", json())) << label;
  EXPECT_EQ(got.error, expect.value("error", json())) << label;
}

TEST(StreamTranscripts, EventsInMessageOut) {
  const auto files = transcripts();
  ASSERT_GE(files.size(), 8u) << WRENDLE_CHAT_TESTDATA;
  for (const auto& path : files) {
    const json transcript = readFile(path);
    const std::string name = path.filename().string();
    expectOutcome(replayEvents(transcript), transcript["expect"], name);
    for (std::size_t piece = 1; piece <= 16; ++piece) {
      expectOutcome(replayBody(transcript, piece), transcript["expect"],
                    name + " as a body in pieces of " + std::to_string(piece));
    }
  }
}

} // namespace
} // namespace wrendle::client::chat
