// FakeSignInRelay: the SignInRelay of tests. The test plays the browser: redirect() delivers
// the identity provider's answer to the newest sign-in, before or after await() is called.
//
//   FakeSignInRelay relay(loop);
//   auto port = relay.begin();                         // 5280
//   relay.redirect("code=abc&state=" + state);          // what the browser sends back
//   Result<std::string> query = co_await relay.await(); // "code=abc&state=..."
//
// Like the real relay: a newer begin() ends the older sign-in's wait with Cancelled and
// kNotCompleted; await() without a sign-in to take answers NotFound with kNothingWaiting.
#pragma once

#include "base/runtime/async_value.hpp"
#include "base/runtime/event_loop.hpp"
#include "client/ports/sign_in_relay.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace wrendle::client::ports {

class FakeSignInRelay final : public SignInRelay {
public:
  // Awaits resume on `loop`, which outlives the fake.
  explicit FakeSignInRelay(runtime::EventLoop& loop) : loop_(loop) {}

  std::uint16_t port = 5280;       // what begin() answers
  std::optional<Error> beginError; // when set, begin() fails with it
  int begun = 0;                   // successful begin() calls

  // Delivers the newest sign-in's result (a query string or a failure). False when no sign-in
  // has begun since the last redirect.
  bool redirect(Result<std::string> query);
  // True while an await() is waiting for a redirect.
  bool awaiting() const { return awaiting_; }

private:
  Result<std::uint16_t> beginImpl() override;
  runtime::Task<std::string> awaitImpl(runtime::CancellationToken token) override;

  runtime::EventLoop& loop_;
  std::optional<runtime::AsyncValue<std::string>> current_; // the newest sign-in's answer
  bool taken_ = false;                                      // current_ was awaited
  bool awaiting_ = false;
};

} // namespace wrendle::client::ports
