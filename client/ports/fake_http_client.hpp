// FakeHttpClient: the HttpClient of tests. Each request is answered by the next queued reply,
// else by the route; nothing touches the network. Replies are scripted whole: status, headers
// and the body as the pieces read() will answer, optionally ending in a failure.
//
//   FakeHttpClient http(loop);
//   http.setRoute([](const HttpRequest& r) -> Result<FakeHttpClient::Reply> {
//     if (r.url.ends_with("/api/v1/projects")) return FakeHttpClient::json(200, "[]");
//     return Error::offline("could not connect");
//   });
//   http.hold();   ... start work ...   EXPECT_EQ(http.heldCount(), 1u);   http.release();
//
// Held requests are how tests look at work in flight (one refresh for many callers,
// cancellation before the head). Everything runs on the loop's thread.
#pragma once

#include "base/runtime/async_value.hpp"
#include "base/runtime/event_loop.hpp"
#include "client/ports/http_client.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::ports {

class FakeHttpClient final : public HttpClient {
public:
  struct Reply {
    int status = 200;
    std::string statusText = "OK";
    HeaderList headers;
    std::vector<std::string> chunks; // the body, one piece per read()
    std::optional<Error> bodyError;  // after the chunks, the body fails with this
  };
  // A reply with `body` as one piece and Content-Type application/json.
  static Reply json(int status, std::string body);

  using Route = std::function<Result<Reply>(const HttpRequest&)>;

  // Answers resume on `loop`, which outlives the fake.
  explicit FakeHttpClient(runtime::EventLoop& loop);

  // Answers requests no queued reply answers. Without a route they fail Offline.
  void setRoute(Route route) { route_ = std::move(route); }
  // Answers the next request, before the route is asked (FIFO).
  void enqueue(Result<Reply> reply) { queued_.push_back(std::move(reply)); }

  // From now on requests wait unanswered until release().
  void hold() { holding_ = true; }
  // Stops holding and answers the held requests in the order they were sent.
  void release();
  std::size_t heldCount() const { return held_.size(); }

  // Every request sent, in order (cancelled ones included).
  const std::vector<HttpRequest>& requests() const { return requests_; }
  // Bodies dropped before their end: callers that stopped reading.
  int abandonedBodies() const { return *abandoned_; }

private:
  runtime::Task<HttpResponse> sendImpl(HttpRequest request,
                                       runtime::CancellationToken token) override;
  Result<Reply> answer(const HttpRequest& request);

  struct Held {
    HttpRequest request;
    runtime::AsyncValue<Reply> value;
  };

  runtime::EventLoop& loop_;
  Route route_;
  std::deque<Result<Reply>> queued_;
  bool holding_ = false;
  std::vector<Held> held_;
  std::vector<HttpRequest> requests_;
  std::shared_ptr<int> abandoned_ = std::make_shared<int>(0); // shared with the bodies
};

} // namespace wrendle::client::ports
