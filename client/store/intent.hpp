// Typed intents: each intent names an argument type whose fromJson checks the page's arguments
// before the handler runs, so a handler only ever sees a valid value and never repeats the
// checks.
//
//   struct RenameArgs {
//     std::string projectId;
//     std::string name;
//     static Result<RenameArgs> fromJson(const nlohmann::json& args);   // Invalid on bad input
//   };
//   intents.add<RenameArgs>("projects.rename", renameProject);
//
// A handler takes the generation's state and the arguments and answers either at once,
//   Result<nlohmann::json> handler(Generation& g, Args args);
// or as a task of the generation (ended, and answered stale, when the page goes away):
//   runtime::Task<nlohmann::json> handler(Generation& g, Args args);
// Task handlers follow task.hpp's rules: arguments by value, no captures.
//
// Arguments that fail fromJson answer ErrorKind::Invalid "<intent>: <reason>" and the handler
// does not run. Read fields with the helpers of client/store/args.hpp.
#pragma once

#include "base/result.hpp"
#include "base/runtime/task.hpp"
#include "client/ui/page_host.hpp"

#include <concepts>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

namespace wrendle::client::store {

// The answer of an intent whose work answers nothing: null once `work` has finished, else its
// error. (A plain function, not a lambda: see task.hpp's coroutine rules.)
inline runtime::Task<nlohmann::json> answerWhenDone(runtime::Task<void> work) {
  Result<void> finished = co_await std::move(work);
  if (!finished.ok()) {
    co_return fail(std::move(finished).error());
  }
  co_return nlohmann::json();
}

template <typename Args>
concept IntentArgs = requires(const nlohmann::json& j) {
  { Args::fromJson(j) } -> std::same_as<Result<Args>>;
};

// The arguments of an intent that takes none (anything besides `gen` is ignored).
struct NoArgs {
  static Result<NoArgs> fromJson(const nlohmann::json&) { return NoArgs{}; }
};

// Adds typed intents to a page host. `Generation` is the core's per-generation state, the value
// attached to every page generation (client/core.hpp).
template <typename Generation> class IntentTable {
public:
  explicit IntentTable(ui::PageHost& host) : host_(host) {}

  template <IntentArgs Args, typename Handler>
  requires std::invocable<Handler&, Generation&, Args>
  void add(std::string name, Handler handler) {
    static_assert(std::derived_from<Generation, ui::PageGeneration::Attachment>);
    using Answer = std::invoke_result_t<Handler&, Generation&, Args>;
    static_assert(std::is_same_v<Answer, Result<nlohmann::json>> ||
                      std::is_same_v<Answer, runtime::Task<nlohmann::json>>,
                  "an intent answers Result<json> or Task<json>");
    host_.registerIntent(name, [name, handler = std::move(handler)](ui::PageGeneration& page,
                                                                    nlohmann::json json,
                                                                    ui::IntentReply reply) mutable {
      Result<Args> args = Args::fromJson(json);
      if (!args.ok()) {
        reply(Error::invalid(name + ": " + args.error().message));
        return;
      }
      auto* generation = static_cast<Generation*>(page.attachment());
      if (generation == nullptr) {
        reply(Error::internal(name + ": the page generation has no state"));
        return;
      }
      if constexpr (std::is_same_v<Answer, Result<nlohmann::json>>) {
        reply(handler(*generation, std::move(args).value()));
      } else {
        page.tasks().spawn(
            ui::answerWith(handler(*generation, std::move(args).value()), std::move(reply)));
      }
    });
  }

private:
  ui::PageHost& host_;
};

} // namespace wrendle::client::store
