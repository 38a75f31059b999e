#include "client/ui/intent_reply.hpp"

#include <utility>

namespace wrendle::client::ui {

IntentReply::IntentReply(Finish finish) : state_(std::make_shared<State>()) {
  state_->finish = std::move(finish);
}

void IntentReply::operator()(Result<nlohmann::json> result) const {
  if (!state_->finish) {
    return;
  }
  auto finish = std::exchange(state_->finish, nullptr);
  finish(std::move(result));
}

bool IntentReply::answered() const {
  return !state_->finish;
}

IntentReply::State::~State() {
  if (!finish) {
    return;
  }
  try {
    finish(Error::cancelled("the intent ended without an answer"));
  } catch (...) {
    // A destructor must not throw; the answer path is the shell's, which reports its own faults.
  }
}

runtime::Task<void> answerWith(runtime::Task<nlohmann::json> work, IntentReply reply) {
  Result<nlohmann::json> answer = co_await std::move(work);
  reply(std::move(answer));
}

} // namespace wrendle::client::ui
