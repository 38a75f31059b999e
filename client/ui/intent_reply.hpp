// IntentReply: how an intent handler answers the page, now or later, exactly once.
#pragma once

#include "base/result.hpp"
#include "base/runtime/task.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace wrendle::client::ui {

class IntentReply {
public:
  using Finish = std::function<void(Result<nlohmann::json>)>;

  explicit IntentReply(Finish finish);

  // Answers the intent with its result (any JSON) or an error; only the first call counts.
  void operator()(Result<nlohmann::json> result) const;
  bool answered() const;

private:
  struct State {
    Finish finish;
    ~State(); // a reply dropped unanswered fails the intent rather than leave the page waiting
  };
  // Shared by the copies a handler keeps in its callbacks; the last copy to go answers for an
  // intent nobody answered.
  std::shared_ptr<State> state_;
};

// Runs `work` and answers `reply` with its value or error: the body of every task intent.
runtime::Task<void> answerWith(runtime::Task<nlohmann::json> work, IntentReply reply);

} // namespace wrendle::client::ui
