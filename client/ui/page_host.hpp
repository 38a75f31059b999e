// PageHost: the client core's side of the page. The shell drives it from the core's loop thread:
// page loads and crashes start and end page generations, and every bridge command whose name
// contains a dot arrives at handleCommand. Wire formats: client/ui/wire.hpp.
//
//   PageHost host(loop, sink);                  // device scope: lives as long as the loop
//   frame::installAppStore(host);               // stores and intents, before the first load
//   host.pageLoaded();                          // main frame committed: generation 1
//   host.handleCommand("ui.attach", "{}", [](Result<std::string> answer) { ... });
//   host.pageGone();                            // web process died: generation torn down
#pragma once

#include "base/result.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/task.hpp"
#include "client/ui/intent_reply.hpp"
#include "client/ui/page_generation.hpp"
#include "client/ui/page_sink.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::ui {

class PageHost {
public:
  // Receives a command's answer: JSON text, or an error whose message the page sees.
  using CommandAnswer = std::function<void(Result<std::string>)>;
  // Handles one intent of the live generation. `args` are the page's arguments without `gen`.
  // Answer through `reply`, at once or later; a reply dropped unanswered fails the intent.
  using IntentHandler =
      std::function<void(PageGeneration& generation, nlohmann::json args, IntentReply reply)>;
  // Handles one intent as a task of the live generation's scope: its value answers the
  // intent, its error rejects it; a task ended by the generation's teardown answers stale.
  using IntentTask =
      std::function<runtime::Task<nlohmann::json>(PageGeneration& generation, nlohmann::json args)>;
  // Prepares each new generation (defines its stores, starts its timers) before the page can
  // attach to it.
  using GenerationSetup = std::function<void(PageGeneration& generation)>;

  // `loop` and `sink` outlive the host.
  PageHost(runtime::EventLoop& loop, PageSink& sink);
  // Tears down the live generation.
  ~PageHost();

  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Setups run in the order added, for every generation created afterwards.
  void addGenerationSetup(GenerationSetup setup);
  // Registers the handler of an intent command ("x.y"). Names are unique and not under "ui.".
  void registerIntent(std::string name, IntentHandler handler);
  void registerTaskIntent(std::string name, IntentTask handler);

  // The main frame committed a new page load: the old generation is torn down, a new one made.
  void pageLoaded();
  // The page's web process ended: the live generation is torn down and none replaces it until
  // the next load.
  void pageGone();

  // Runs one bridge command and calls `answer` exactly once, now or later. Never throws: a
  // failure, including an exception from a handler, becomes an error answer.
  void handleCommand(std::string name, std::string argsJson, CommandAnswer answer) noexcept;
  // The same with parsed arguments: an object, or null for none.
  void handleCommand(std::string name, nlohmann::json args, CommandAnswer answer) noexcept;

  // The live generation, or null between pageGone and the next pageLoaded.
  PageGeneration* generation() { return current_.get(); }

private:
  std::optional<Result<std::string>> dispatch(const std::string& name, nlohmann::json args,
                                              CommandAnswer& answer);
  // Fails with "stale page generation" unless `args.gen` names the live generation.
  Result<PageGeneration*> liveGeneration(const nlohmann::json& args);
  void tearDown();

  runtime::EventLoop& loop_;
  PageSink& sink_;
  std::vector<GenerationSetup> setups_;
  std::map<std::string, IntentHandler, std::less<>> intents_;
  std::uint64_t lastGeneration_ = 0;
  std::unique_ptr<PageGeneration> current_;
};

} // namespace wrendle::client::ui
