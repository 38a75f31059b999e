// Fake AI providers for the adapter tests: an HTTP server on 127.0.0.1 that answers each request
// with the next scripted reply, and renderers that write a scripted answer in each provider's
// streaming wire format, byte for byte as the providers send it.
//
//   FakeProviderServer fake;
//   fake.enqueue({.body = openAiStream(FakeAnswer{.text = {"Hel", "lo"}}), .splitEvery = 3});
//   ... point the adapter at fake.baseUrl() ...
//   fake.requests()[0].body   // what the adapter sent
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wrendle::service::chat::providers::testing {

struct FakeToolCall {
  std::string id;
  std::string name;
  std::string argumentsJson;
};

// One model answer, neutral; each renderer writes it in its family's events.
struct FakeAnswer {
  std::string model = "fake-model";
  std::vector<std::string> reasoning{}; // pieces, in order
  std::vector<std::string> text{};      // pieces, in order
  std::vector<FakeToolCall> toolCalls{};
  std::size_t argumentPieceBytes = 4; // tool arguments stream in pieces of this many bytes
  std::int64_t inputTokens = 0;       // usage, sent when either count is above 0
  std::int64_t outputTokens = 0;
  std::string finish = "stop"; // "stop", "length" or "tool_calls", in the family's own words
};

std::string openAiStream(const FakeAnswer& answer);
std::string anthropicStream(const FakeAnswer& answer);
std::string geminiStream(const FakeAnswer& answer);

// What the server does with one request.
struct FakeReply {
  int status = 200;
  std::string contentType = "text/event-stream";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::size_t splitEvery = 0; // streamed in pieces of this many bytes, each flushed (0: whole)
  std::optional<std::size_t> disconnectAfter{}; // the connection drops after this many body bytes
  bool holdOpen = false; // after the body, keep the stream open until the client goes away
};

struct RecordedRequest {
  std::string path;                           // with the query
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
};

class FakeProviderServer {
public:
  FakeProviderServer();
  ~FakeProviderServer();
  FakeProviderServer(const FakeProviderServer&) = delete;
  FakeProviderServer& operator=(const FakeProviderServer&) = delete;

  // Replies are used in order; a request with none left answers 500.
  void enqueue(FakeReply reply);
  std::string baseUrl() const; // "http://127.0.0.1:<port>"
  std::vector<RecordedRequest> requests();
  // Waits (bounded) until a held-open stream noticed that the client closed the connection.
  bool waitClientGone(std::chrono::seconds bound = std::chrono::seconds(20));

private:
  struct State;
  std::shared_ptr<State> state_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

} // namespace wrendle::service::chat::providers::testing
