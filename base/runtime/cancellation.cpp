#include "base/runtime/cancellation.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace wrendle::runtime {

namespace detail {

struct CancelState {
  std::atomic<bool> cancelled{false};
  std::mutex mu;
  std::map<std::uint64_t, std::function<void()>> callbacks; // guarded by mu; by registration
  std::uint64_t nextId = 1;                                 // guarded by mu
  CancellationRegistration parentLink; // keeps a linked source listening to its parent

  void cancel() {
    if (cancelled.exchange(true)) {
      return;
    }
    // One callback at a time, outside the lock: a callback may unregister others (they then do
    // not run) or register new ones (they run at once, in onCancel).
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (callbacks.empty()) {
          break;
        }
        auto node = callbacks.extract(callbacks.begin());
        fn = std::move(node.mapped());
      }
      fn();
    }
  }
};

} // namespace detail

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancellationRegistration&
CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancellationRegistration::~CancellationRegistration() {
  reset();
}

void CancellationRegistration::reset() noexcept {
  if (id_ == 0) {
    return;
  }
  if (auto state = state_.lock()) {
    std::function<void()> removed; // destroyed outside the lock
    std::lock_guard lock(state->mu);
    auto it = state->callbacks.find(id_);
    if (it != state->callbacks.end()) {
      removed = std::move(it->second);
      state->callbacks.erase(it);
    }
  }
  state_.reset();
  id_ = 0;
}

bool CancellationToken::isCancelled() const noexcept {
  return state_ != nullptr && state_->cancelled.load();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> fn) const {
  if (!state_) {
    return {};
  }
  {
    std::lock_guard lock(state_->mu);
    if (!state_->cancelled.load()) {
      const std::uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(fn));
      return CancellationRegistration(state_, id);
    }
  }
  fn();
  return {};
}

CancellationSource::CancellationSource() : state_(std::make_shared<detail::CancelState>()) {}

CancellationSource::CancellationSource(const CancellationToken& parent) : CancellationSource() {
  std::weak_ptr<detail::CancelState> weak = state_;
  state_->parentLink = parent.onCancel([weak] {
    if (auto state = weak.lock()) {
      state->cancel();
    }
  });
}

bool CancellationSource::isCancelled() const noexcept {
  return state_->cancelled.load();
}

void CancellationSource::cancel() {
  state_->cancel();
}

} // namespace wrendle::runtime
