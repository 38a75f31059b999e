#include "client/ui/page_host.hpp"

#include "client/ui/wire.hpp"

#include <cassert>
#include <exception>
#include <utility>

namespace wrendle::client::ui {

using nlohmann::json;

namespace {

Error stale() {
  return Error::refused(std::string(kStalePageGeneration));
}

} // namespace

PageHost::PageHost(runtime::EventLoop& loop, PageSink& sink) : loop_(loop), sink_(sink) {}

PageHost::~PageHost() {
  tearDown();
}

void PageHost::addGenerationSetup(GenerationSetup setup) {
  setups_.push_back(std::move(setup));
}

void PageHost::registerIntent(std::string name, IntentHandler handler) {
  assert(name.find('.') != std::string::npos && "intent commands contain a dot");
  assert(name.rfind("ui.", 0) != 0 && "ui.* commands belong to the protocol");
  assert(!intents_.contains(name) && "one handler per intent");
  intents_.emplace(std::move(name), std::move(handler));
}

void PageHost::registerTaskIntent(std::string name, IntentTask handler) {
  registerIntent(std::move(name), [handler = std::move(handler)](PageGeneration& generation,
                                                                 json args, IntentReply reply) {
    generation.tasks().spawn(answerWith(handler(generation, std::move(args)), std::move(reply)));
  });
}

void PageHost::pageLoaded() {
  assert(loop_.onLoopThread());
  tearDown();
  current_ = std::make_unique<PageGeneration>(
      ++lastGeneration_, loop_, [this](std::string message) { sink_.deliver(std::move(message)); });
  for (auto& setup : setups_) {
    setup(*current_);
  }
}

void PageHost::pageGone() {
  assert(loop_.onLoopThread());
  tearDown();
}

void PageHost::tearDown() {
  // Moved out first, so anything that answers during teardown already sees no live generation.
  auto old = std::move(current_);
  old.reset();
}

void PageHost::handleCommand(std::string name, std::string argsJson,
                             CommandAnswer answer) noexcept {
  json args = argsJson.empty() ? json(nullptr) : json::parse(argsJson, nullptr, false);
  handleCommand(std::move(name), std::move(args), std::move(answer));
}

void PageHost::handleCommand(std::string name, json args, CommandAnswer answer) noexcept {
  assert(loop_.onLoopThread());
  std::optional<Result<std::string>> now;
  try {
    now = dispatch(name, std::move(args), answer);
  } catch (const std::exception& e) {
    now = Error::internal(name + ": " + e.what());
  } catch (...) {
    now = Error::internal(name + ": unknown failure");
  }
  if (now && answer) {
    try {
      answer(std::move(*now));
    } catch (...) {
      // The answer path belongs to the shell; nothing more can be told to the page here.
    }
  }
}

Result<PageGeneration*> PageHost::liveGeneration(const json& args) {
  auto gen = readGeneration(args);
  if (!gen) {
    return gen.error();
  }
  if (!current_ || current_->number() != *gen) {
    return stale();
  }
  return current_.get();
}

std::optional<Result<std::string>> PageHost::dispatch(const std::string& name, json args,
                                                      CommandAnswer& answer) {
  if (args.is_null()) {
    args = json::object(); // invoke(cmd) without arguments
  }
  if (args.is_discarded() || !args.is_object()) {
    return Error::invalid(name + ": arguments must be a JSON object");
  }

  if (name == kAttachCommand) {
    if (!current_) {
      return stale();
    }
    return current_->stream().snapshot().dump();
  }
  if (name == kResyncCommand) {
    auto gen = liveGeneration(args);
    if (!gen) {
      return gen.error();
    }
    auto seen = readSeq(args);
    if (!seen) {
      return seen.error();
    }
    json snapshot = (*gen)->stream().snapshot();
    snapshot["events"] = (*gen)->stream().eventsAfter(*seen);
    return snapshot.dump();
  }
  if (name == kAckCommand) {
    auto gen = liveGeneration(args);
    if (!gen) {
      return gen.error();
    }
    auto seq = readSeq(args);
    if (!seq) {
      return seq.error();
    }
    (*gen)->stream().ack(*seq);
    return json{{"seq", (*gen)->stream().seq()}}.dump();
  }

  auto handler = intents_.find(name);
  if (handler == intents_.end()) {
    return Error::notFound("unknown command: " + name);
  }
  auto gen = liveGeneration(args);
  if (!gen) {
    return gen.error();
  }
  const std::uint64_t number = (*gen)->number();
  args.erase("gen");

  IntentReply reply(
      [this, number, done = std::exchange(answer, nullptr)](Result<json> result) mutable {
        if (!current_ || current_->number() != number) {
          done(stale());
          return;
        }
        if (!result) {
          done(std::move(result).error());
          return;
        }
        current_->stream().whenReflected(
            [done = std::move(done), value = std::move(*result)](Result<std::uint64_t> seq) {
              if (!seq) {
                done(seq.error());
                return;
              }
              done(json{{"seq", *seq}, {"result", value}}.dump());
            });
      });
  try {
    handler->second(**gen, std::move(args), reply);
  } catch (const std::exception& e) {
    reply(Error::internal(name + ": " + e.what()));
  } catch (...) {
    reply(Error::internal(name + ": unknown failure"));
  }
  return std::nullopt;
}

} // namespace wrendle::client::ui
