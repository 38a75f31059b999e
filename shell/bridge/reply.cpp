#include "shell/bridge/reply.hpp"

#include "base/log.hpp"

#include <atomic>

namespace wrendle::shell::bridge {

struct Reply::State {
  Sink sink;
  std::string what;
  std::atomic<bool> done{false};

  void give(Result<std::string> answer) noexcept {
    if (done.exchange(true)) {
      return;
    }
    try {
      sink(std::move(answer));
    } catch (const std::exception& e) {
      log::error("bridge", "answering " + what + " failed: " + e.what());
    } catch (...) {
      log::error("bridge", "answering " + what + " failed");
    }
  }

  ~State() {
    if (!done.load()) {
      log::error("bridge", what + " ended without an answer");
      give(Error::internal(what + " ended without an answer"));
    }
  }
};

Reply::Reply(Sink sink, std::string what) : state_(sink ? std::make_shared<State>() : nullptr) {
  if (state_) {
    state_->sink = std::move(sink);
    state_->what = std::move(what);
  }
}

void Reply::operator()(Result<std::string> answerJson) const noexcept {
  if (state_) {
    state_->give(std::move(answerJson));
  }
}

bool Reply::answered() const noexcept {
  return state_ && state_->done.load();
}

} // namespace wrendle::shell::bridge
