// PageGeneration: everything the client core keeps for one load of the page — its stores and
// stream, its timers and posted steps, and the state later parts hang on it (session caches,
// selection, editor and save queues, ...). Created when the page loads; torn down when it
// reloads or its web process dies, which cancels everything it owns.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "client/ui/page_stream.hpp"

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wrendle::client::ui {

class PageGeneration {
public:
  // Lives on `loop`'s thread; `deliver` receives the stream's messages.
  PageGeneration(std::uint64_t number, runtime::EventLoop& loop,
                 std::function<void(std::string)> deliver);
  // Tears down: teardown hooks (newest first), then its tasks ended where they wait, then
  // timers cancelled, then the attachment destroyed, then the stream, whose
  // waiting intents fail as stale.
  ~PageGeneration();

  PageGeneration(const PageGeneration&) = delete;
  PageGeneration& operator=(const PageGeneration&) = delete;

  std::uint64_t number() const { return number_; }
  runtime::EventLoop& loop() { return loop_; }
  PageStream& stream() { return stream_; }

  // The owner of the generation's background tasks: spawn() into it; tasks that take its
  // token() end with ErrorKind::Cancelled when the generation goes.
  runtime::TaskScope& tasks() {
    assert(tasks_ && "the generation is being torn down");
    return *tasks_;
  }
  runtime::CancellationToken token() const { return token_; }

  // A timer that dies with the generation: cancelled at teardown, never run after it.
  runtime::TimerId addTimer(runtime::Millis delay, std::function<void()> fn);
  bool cancelTimer(runtime::TimerId id);

  // Queues fn on the loop; dropped when the generation is gone by the time it would run.
  void post(std::function<void()> fn);

  // Runs at teardown, before anything is cancelled or destroyed: the place to park what must
  // not be lost (an unsaved edit) while the generation's state is still whole. Work a hook
  // posts or times on this generation never runs; hand lasting work to the device scope.
  void onTeardown(std::function<void()> fn);

  // What the core keeps for this generation (its stores and their per-page state): one value,
  // built by the core's composition root when the generation begins (client/core.hpp). It is
  // destroyed after the generation's tasks have ended and its timers are cancelled, before the
  // stream. Attached once.
  class Attachment {
  public:
    virtual ~Attachment() = default;
  };
  void attach(std::unique_ptr<Attachment> attachment) {
    assert(!attachment_ && "one attachment per generation");
    attachment_ = std::move(attachment);
  }
  Attachment* attachment() { return attachment_.get(); }

  // Observes the generation's life: expired once teardown begins. Callbacks that may outlive
  // the generation (a reply from a worker) capture this and test it before touching anything.
  std::weak_ptr<const void> lifetime() const { return alive_; }

private:
  std::uint64_t number_;
  runtime::EventLoop& loop_;
  PageStream stream_; // declared before the attachment: destroyed after it
  std::unique_ptr<Attachment> attachment_;
  std::vector<std::function<void()>> teardown_;
  std::set<runtime::TimerId> timers_;
  std::optional<runtime::TaskScope> tasks_{std::in_place, "page"}; // reset at teardown
  runtime::CancellationToken token_ = tasks_->token();
  // Shared only to hand out weak observers (lifetime()); reset first thing at teardown.
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

} // namespace wrendle::client::ui
