#include "base/runtime/sleep.hpp"

namespace wrendle::runtime {

SleepAwaiter::~SleepAwaiter() {
  if (resumption_ && resumption_->h) {
    // Destroyed while waiting: the task is gone, so its timer must not fire into it.
    resumption_->h = {};
    loop_->cancelTimer(timer_);
  }
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> h) {
  resumption_ = std::make_shared<detail::Resumption>(h);
  timer_ = loop_->addTimer(delay_, [r = resumption_] { r->resume(); });
  if (token_.canBeCancelled()) {
    reg_ = token_.onCancel([this] {
      if (loop_->cancelTimer(timer_)) {
        resumption_->cancelled = true;
        loop_->post([r = resumption_] { r->resume(); });
      }
    });
  }
}

Result<void> SleepAwaiter::await_resume() {
  reg_.reset();
  if (!resumption_ || resumption_->cancelled) {
    return Error::cancelled("sleep cancelled");
  }
  return {};
}

YieldAwaiter::~YieldAwaiter() {
  if (resumption_) {
    resumption_->h = {};
  }
}

void YieldAwaiter::await_suspend(std::coroutine_handle<> h) {
  resumption_ = std::make_shared<detail::Resumption>(h);
  loop_->post([r = resumption_] { r->resume(); });
}

} // namespace wrendle::runtime
