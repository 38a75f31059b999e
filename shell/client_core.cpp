#include "shell/client_core.hpp"

#include "base/log.hpp"
#include "base/runtime/glib_loop.hpp"
#include "client/frame/app_store.hpp"
#include "client/ui/page_host.hpp"
#include "client/ui/page_sink.hpp"

#include <memory>
#include <mutex>
#include <thread>

namespace wrendle::shell {

namespace {

// The core lives on its own GLib loop thread. Everything the GTK thread asks of it is posted
// there; the page host is created, used and destroyed on that thread only.
class ClientCore final : public CoreHost {
public:
  ClientCore() {
    loop_.post([this] {
      host_ = std::make_unique<client::ui::PageHost>(loop_, sink_);
      client::frame::installAppStore(*host_);
    });
  }

  ~ClientCore() override {
    if (loop_.running()) {
      loop_.shutdown([this] { return tearDown(this); });
    }
    joinLoop();
  }

  void setPageSink(std::function<void(std::string)> deliver) override {
    // Set once on the GTK thread before the window opens; posting orders it before any use.
    loop_.post([this, deliver = std::move(deliver)]() mutable { deliver_ = std::move(deliver); });
  }

  void pageLoaded() override {
    loop_.post([this] {
      if (host_) {
        host_->pageLoaded();
      }
    });
  }

  void pageGone() override {
    loop_.post([this] {
      if (host_) {
        host_->pageGone();
      }
    });
  }

  void command(std::string name, std::string argsJson, bridge::Reply reply) override {
    loop_.post([this, name = std::move(name), args = std::move(argsJson),
                reply = std::move(reply)]() mutable {
      if (!host_) {
        reply(Error::internal("the client core has stopped"));
        return;
      }
      host_->handleCommand(std::move(name), std::move(args), std::move(reply));
    });
  }

  void shutdown(std::function<void()> done) override {
    loop_.shutdown([this] { return tearDown(this); });
    // The wait for the loop's end happens off the GTK thread, which must keep running.
    std::thread([this, done = std::move(done)] {
      joinLoop();
      done();
    }).detach();
  }

private:
  // The flush: for now the core holds nothing that must be parked; its page host ends here,
  // on its own thread.
  static runtime::Task<void> tearDown(ClientCore* self) {
    self->host_.reset();
    log::info("core", "client core stopped");
    co_return;
  }

  // The quit path's waiter and the destructor may both wait for the loop's end.
  void joinLoop() {
    std::lock_guard lock(joinMutex_);
    loop_.join();
  }

  // Wraps each stream message for the page's receiving function.
  class Sink final : public client::ui::PageSink {
  public:
    explicit Sink(ClientCore& core) : core_(core) {}

  private:
    void deliverImpl(std::string messageJson) override {
      if (core_.deliver_) {
        core_.deliver_("{\"ui\":" + messageJson + "}");
      }
    }
    ClientCore& core_;
  };

  Sink sink_{*this};
  runtime::GlibLoop loop_{"wrendle-core"};
  std::unique_ptr<client::ui::PageHost> host_;
  std::function<void(std::string)> deliver_;
  std::mutex joinMutex_;
};

} // namespace

std::unique_ptr<CoreHost> startClientCore() {
  return std::make_unique<ClientCore>();
}

} // namespace wrendle::shell
