#include "shell/signin/commands.hpp"

#include "base/log.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace wrendle::shell::signin {

namespace {

// Every answer leaves through here: an exception while answering becomes an error answer.
void answer(const bridge::Reply& reply, Result<std::string> r) noexcept {
  try {
    reply(std::move(r));
  } catch (const std::exception& e) {
    log::error("oauth", std::string("answering a sign-in command failed: ") + e.what());
  } catch (...) {
    log::error("oauth", "answering a sign-in command failed");
  }
}

Result<std::string> queryAnswer(SignInResult r) {
  if (!r) {
    return std::move(r).error();
  }
  // A raw target may hold bytes that are not UTF-8; such a query is answered with U+FFFD in
  // their place (the caller's state check then refuses it) rather than not at all.
  return nlohmann::json(std::move(*r))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

void registerSignInCommands(bridge::Bridge& bridge, PendingSignIn& pending,
                            std::function<void()> raiseMainWindow) {
  pending.setMainWindowRaiser(std::move(raiseMainWindow));

  bridge.add("begin_sign_in", [&pending](const nlohmann::json&, bridge::Reply reply) noexcept {
    try {
      auto port = beginSignIn(pending);
      answer(reply, port ? Result<std::string>(std::to_string(*port))
                         : Result<std::string>(std::move(port).error()));
    } catch (const std::exception& e) {
      answer(reply, Error::internal(e.what()));
    } catch (...) {
      answer(reply, Error::internal("begin_sign_in failed"));
    }
  });

  bridge.add("await_sign_in", [&pending](const nlohmann::json&, bridge::Reply reply) noexcept {
    try {
      awaitSignIn(pending, [reply](SignInResult r) noexcept {
        try {
          answer(reply, queryAnswer(std::move(r)));
        } catch (const std::exception& e) {
          answer(reply, Error::internal(e.what()));
        }
      });
    } catch (const std::exception& e) {
      answer(reply, Error::internal(e.what()));
    }
  });
}

} // namespace wrendle::shell::signin
