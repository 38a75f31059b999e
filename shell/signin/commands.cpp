#include "shell/signin/commands.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace wrendle::shell::signin {

namespace {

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

std::vector<bridge::Command> signInCommands(PendingSignIn& pending,
                                            std::function<void()> raiseMainWindow) {
  pending.setMainWindowRaiser(std::move(raiseMainWindow));
  // Exceptions leave through the bridge, which answers them as errors; a reply answers once.
  return {
      {"begin_sign_in", bridge::Thread::Main, bridge::Pages::ShellPage,
       [&pending](const nlohmann::json&, bridge::Reply reply) {
         auto port = beginSignIn(pending);
         reply(port ? Result<std::string>(std::to_string(*port))
                    : Result<std::string>(std::move(port).error()));
       }},
      {"await_sign_in", bridge::Thread::Async, bridge::Pages::ShellPage,
       [&pending](const nlohmann::json&, bridge::Reply reply) {
         awaitSignIn(pending, [reply](SignInResult r) noexcept {
           try {
             reply(queryAnswer(std::move(r)));
           } catch (const std::exception& e) {
             reply(Error::internal(e.what()));
           }
         });
       }},
  };
}

} // namespace wrendle::shell::signin
