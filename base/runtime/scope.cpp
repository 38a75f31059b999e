#include "base/runtime/scope.hpp"

#include "base/log.hpp"

namespace wrendle::runtime {

namespace detail {
void RootPromise::unhandled_exception() noexcept {
  log::error("runtime", "a task's result handler threw: " + currentExceptionError().message);
}
} // namespace detail

TaskScope::TaskScope(std::string name) : name_(std::move(name)) {}

TaskScope::~TaskScope() {
  closing_ = true;
  // One at a time: destroying a coroutine never resumes another (waits unregister), but a
  // destructor in it may still start or finish work elsewhere.
  while (!roots_.empty()) {
    auto it = roots_.begin();
    void* address = *it;
    roots_.erase(it);
    std::coroutine_handle<>::from_address(address).destroy();
  }
  source_.cancel();
}

void TaskScope::adopt(detail::RootTask root) {
  auto h = root.release();
  h.promise().owner = this;
  roots_.insert(h.address());
  h.resume();
}

void TaskScope::rootFinished(std::coroutine_handle<> h) noexcept {
  if (roots_.erase(h.address()) > 0) {
    h.destroy();
  }
}

void TaskScope::reportError(const Error& e) const noexcept {
  if (e.kind == ErrorKind::Cancelled) {
    return;
  }
  try {
    log::warn("runtime", "a task of scope " + name_ + " ended with " + errorKindName(e.kind) +
                             " error: " + e.message);
  } catch (...) {
  }
}

} // namespace wrendle::runtime
