// Reply: how every bridge command answers the page, in the whole process. One answer per
// command, whichever copy gives it and on whatever thread; later answers are dropped.
//
//   | situation                             | what the page gets                              |
//   |---------------------------------------|-------------------------------------------------|
//   | first call                            | that answer (JSON text, or the error's message) |
//   | any later call                        | nothing (ignored)                               |
//   | every copy dropped without an answer  | Error::internal("<what> ended without an answer") |
//   | the sink throws                       | nothing more; the exception is logged           |
//
// The last rule keeps a page promise from waiting for ever when a handler forgets a path or a
// callback is discarded (a cancelled transfer, a stopped loop).
#pragma once

#include "base/result.hpp"

#include <functional>
#include <memory>
#include <string>

namespace wrendle::shell::bridge {

class Reply {
public:
  using Sink = std::function<void(Result<std::string> answerJson)>;

  Reply() = default; // answers nothing; for a handler that is not wired
  // `what` names the command in the "ended without an answer" error and in log lines.
  Reply(Sink sink, std::string what = "the command");
  // Any callable that takes the answer (a test's capture, a platform's marshalling lambda).
  template <typename F>
  requires(std::is_invocable_v<F&, Result<std::string>> &&
           !std::is_same_v<std::decay_t<F>, Reply> && !std::is_same_v<std::decay_t<F>, Sink>)
      Reply(F&& f)
      : Reply(Sink(std::forward<F>(f))) {}

  // Answers; only the first answer across all copies reaches the sink. Never throws.
  void operator()(Result<std::string> answerJson) const noexcept;
  // True once some copy has answered.
  bool answered() const noexcept;

private:
  struct State;
  std::shared_ptr<State> state_;
};

} // namespace wrendle::shell::bridge
