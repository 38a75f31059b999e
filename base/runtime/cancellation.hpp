// Cancellation for idempotent work (reads, pulse, chat, timers). A CancellationSource owns the
// decision; CancellationTokens are cheap copies handed to the work. Awaiting a cancellable
// operation whose token is cancelled yields ErrorKind::Cancelled; work that must finish once
// started takes no token (see shield() in scope.hpp).
//
// Threads: cancel(), onCancel() and dropping a registration belong on the loop thread;
// isCancelled() may be read from any thread (a blocking job can poll it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace wrendle::runtime {

namespace detail {
struct CancelState;
}

// Keeps a cancellation callback registered; dropping it (or reset()) unregisters.
class [[nodiscard]] CancellationRegistration {
public:
  CancellationRegistration() = default;
  CancellationRegistration(CancellationRegistration&& other) noexcept;
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;
  ~CancellationRegistration();

  // Unregisters now; the callback will not run afterwards.
  void reset() noexcept;

private:
  friend class CancellationToken;
  CancellationRegistration(std::weak_ptr<detail::CancelState> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  std::weak_ptr<detail::CancelState> state_;
  std::uint64_t id_ = 0;
};

// A read-only view of a cancellation decision. A default token is never cancelled.
class CancellationToken {
public:
  CancellationToken() = default;

  // True once the source was cancelled. Any thread.
  bool isCancelled() const noexcept;
  // False for a default token, which can never be cancelled.
  bool canBeCancelled() const noexcept { return state_ != nullptr; }

  // Runs fn on cancellation (at once, before returning, if already cancelled). Callbacks run in
  // registration order on the thread that cancels; keep them short (post, cancel a timer).
  CancellationRegistration onCancel(std::function<void()> fn) const;

private:
  friend class CancellationSource;
  explicit CancellationToken(std::shared_ptr<detail::CancelState> state)
      : state_(std::move(state)) {}
  // Shared by the source and every token handed out; the state lives while any holds it.
  std::shared_ptr<detail::CancelState> state_;
};

// Owns one cancellation decision. Destroying a source does not cancel it.
class CancellationSource {
public:
  CancellationSource();
  // A source that is also cancelled when `parent` is (a page's token → one operation).
  explicit CancellationSource(const CancellationToken& parent);

  CancellationToken token() const { return CancellationToken(state_); }
  bool isCancelled() const noexcept;
  // Cancels and runs the registered callbacks; idempotent.
  void cancel();

private:
  std::shared_ptr<detail::CancelState> state_; // shared with the tokens
};

} // namespace wrendle::runtime
