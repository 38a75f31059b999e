// Test support of the chat tests: an HTTP port whose answers stream piece by piece on the fake
// clock (the head after 5 ms, then each piece after its own delay).
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/sleep.hpp"
#include "client/ports/http_client.hpp"

#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wrendle::client::chat::testing {

using nlohmann::json;
using runtime::Millis;

// One scripted answer: the status, then each piece after its delay, then the end or a failure.
struct Answer {
  int status = 200;
  std::vector<std::pair<int, std::string>> pieces; // {delay in ms, bytes}
  std::optional<Error> failure;                    // after the pieces
};

// An answer whose events arrive `gap` ms apart, one event per piece.
inline Answer events(const std::vector<json>& chunks, int gap = 10) {
  Answer answer;
  for (const json& chunk : chunks) {
    answer.pieces.emplace_back(gap, "data: " + chunk.dump() + "\n\n");
  }
  answer.pieces.emplace_back(0, "data: [DONE]\n\n");
  return answer;
}

class TimedBody final : public ports::HttpBody::Source {
public:
  TimedBody(runtime::EventLoop& loop, Answer answer) : loop_(loop), answer_(std::move(answer)) {}

private:
  runtime::Task<std::optional<std::string>> nextImpl(runtime::CancellationToken token) override {
    if (next_ >= answer_.pieces.size()) {
      if (answer_.failure) {
        co_return fail(*answer_.failure);
      }
      co_return std::nullopt;
    }
    const auto& [delay, bytes] = answer_.pieces[next_++];
    const Millis wait(delay);
    Result<void> slept = co_await runtime::sleepFor(loop_, wait, token);
    if (!slept.ok()) {
      co_return fail(Error::cancelled("the transfer was cancelled"));
    }
    co_return bytes;
  }

  runtime::EventLoop& loop_;
  Answer answer_;
  std::size_t next_ = 0;
};

// Answers each request with the next scripted answer (none left: Offline).
class StreamingHttp final : public ports::HttpClient {
public:
  explicit StreamingHttp(runtime::EventLoop& loop) : loop_(loop) {}
  std::deque<Result<Answer>> answers;
  std::vector<ports::HttpRequest> requests;

private:
  runtime::Task<ports::HttpResponse> sendImpl(ports::HttpRequest request,
                                              runtime::CancellationToken token) override {
    requests.push_back(request);
    const Millis headDelay(5);
    Result<void> slept = co_await runtime::sleepFor(loop_, headDelay, token);
    if (!slept.ok()) {
      co_return fail(Error::cancelled("the request was cancelled"));
    }
    if (answers.empty()) {
      co_return fail(Error::offline("no answer scripted"));
    }
    Result<Answer> next = std::move(answers.front());
    answers.pop_front();
    if (!next.ok()) {
      co_return fail(next.error());
    }
    ports::HttpResponse response;
    response.head.status = next->status;
    response.body = ports::HttpBody(std::make_unique<TimedBody>(loop_, std::move(next).value()));
    co_return response;
  }

  runtime::EventLoop& loop_;
};

} // namespace wrendle::client::chat::testing
