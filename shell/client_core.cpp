#include "shell/client_core.hpp"

#include "base/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/glib_loop.hpp"
#include "client/core.hpp"
#include "client/ui/page_sink.hpp"
#include "shell/app_config.hpp"
#include "shell/offline/sqlite_offline_database.hpp"
#include "shell/ports/adapters.hpp"
#include "shell/ports/gio_network_monitor.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace wrendle::shell {

namespace {

// The window's appearance and spelling languages as the core shows them, handed to whatever
// sinks the window set (the latest of each at once when a sink arrives).
class ChromeRelay final : public client::ports::WindowChrome {
public:
  using Languages = std::vector<std::string>;

  // Loop thread only.
  void setSink(std::function<void(client::ports::Appearance)> sink) {
    appearance_.setSink(std::move(sink));
  }
  void setSpellingSink(std::function<void(Languages)> sink) { spelling_.setSink(std::move(sink)); }

private:
  template <typename T> struct Latest {
    std::function<void(T)> sink;
    std::optional<T> last;
    void setSink(std::function<void(T)> s) {
      sink = std::move(s);
      if (sink && last) {
        sink(*last);
      }
    }
    void show(T value) {
      last = std::move(value);
      if (sink) {
        sink(*last);
      }
    }
  };

  void showImpl(client::ports::Appearance appearance) override {
    appearance_.show(std::move(appearance));
  }
  void spellCheckImpl(Languages languages) override { spelling_.show(std::move(languages)); }

  Latest<client::ports::Appearance> appearance_;
  Latest<Languages> spelling_;
};

// The core and the adapters of its ports: made, used and destroyed on the core's loop thread.
struct Hosted {
  Hosted(runtime::EventLoop& loop, runtime::WorkerPool& pool, const CoreWorld& world,
         client::ui::PageSink& sink, client::ports::WindowChrome& chrome)
      : http(loop, world.http), credentials(loop, pool), signIn(loop, world.signIn),
        browser(ports::SystemBrowser::commandFromEnvironment(), world.openDefault),
        records(loop, pool, world.recordsDir), offline(loop, pool, world.dataDir), network(loop),
        core(loop, sink, {http, credentials, signIn, browser}, {records, chrome, offline, network},
             coreConfig()) {}

  static client::CoreConfig coreConfig() {
    const config::Origins o = config::origins();
    client::session::SessionSettings built;
    built.serviceOrigin = o.serviceProduction;
    built.production = {std::string(o.clientIdProduction), std::string(o.identityProduction),
                        std::string(o.publishableKeyProduction)};
    built.staging = {std::string(o.clientIdStaging), std::string(o.identityStaging),
                     std::string(o.publishableKeyStaging)};
    client::CoreConfig config;
    config.session = client::session::settingsForThisBuild(std::move(built));
    return config;
  }

  ports::CurlHttpPort http;
  ports::VaultCredentialStore credentials;
  ports::RelaySignIn signIn;
  ports::SystemBrowser browser;
  ports::FileDeviceRecords records;
  offline::SqliteOfflineDatabase offline;
  ports::GioNetworkMonitor network;
  client::Core core; // last: it goes before the ports it uses
};

// The core lives on its own GLib loop thread. Everything the GTK thread asks of it is posted
// there. It is also the core's page sink: stream messages leave through the function the
// window set.
class ClientCore final : public CoreHost, private client::ui::PageSink {
public:
  explicit ClientCore(CoreWorld world) : world_(std::move(world)) {
    loop_.post(
        [this] { hosted_ = std::make_unique<Hosted>(loop_, pool_, world_, sink(), chrome_); });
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

  void setAppearanceSink(std::function<void(client::ports::Appearance)> show) override {
    loop_.post([this, show = std::move(show)]() mutable { chrome_.setSink(std::move(show)); });
  }

  void setSpellingSink(std::function<void(std::vector<std::string>)> check) override {
    loop_.post(
        [this, check = std::move(check)]() mutable { chrome_.setSpellingSink(std::move(check)); });
  }

  void pageLoaded() override {
    onCore([](client::Core& core) { core.pageLoaded(); });
  }

  void pageGone() override {
    onCore([](client::Core& core) { core.pageGone(); });
  }

  void command(std::string name, nlohmann::json args, bridge::Reply reply) override {
    loop_.post(
        [this, name = std::move(name), args = std::move(args), reply = std::move(reply)]() mutable {
          if (!hosted_) {
            reply(Error::internal("the client core has stopped"));
            return;
          }
          hosted_->core.command(std::move(name), std::move(args), std::move(reply));
        });
  }

  void prepareServiceCall(http::HttpRequest call,
                          std::function<void(Result<http::HttpRequest>)> done) override {
    loop_.post([this, call = std::move(call), done = std::move(done)]() mutable {
      if (!hosted_) {
        done(Error::cancelled("the client core has stopped"));
        return;
      }
      hosted_->core.prepareServiceCall(
          {call.method, call.url, call.headers, std::move(call.body)},
          [done = std::move(done)](Result<client::ports::HttpRequest> ready) {
            if (!ready) {
              done(std::move(ready).error());
              return;
            }
            http::HttpRequest out;
            out.method = ready->method;
            out.url = ready->url;
            out.headers = ready->headers;
            out.body = std::move(ready->body);
            // Hops are followed by the proxy, which checks each.
            out.followRedirects = false;
            done(std::move(out));
          });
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
  client::ui::PageSink& sink() { return *this; }

  template <typename Fn> void onCore(Fn fn) {
    loop_.post([this, fn] {
      if (hosted_) {
        fn(hosted_->core);
      }
    });
  }

  // The flush, then the core and its ports end on their own thread.
  static runtime::Task<void> tearDown(ClientCore* self) {
    if (self->hosted_) {
      Result<void> stopped = co_await self->hosted_->core.stop();
      if (!stopped.ok()) {
        log::warn("core", "the core's flush failed: " + stopped.error().message);
      }
      self->hosted_.reset();
    }
  }

  // The quit path's waiter and the destructor may both wait for the loop's end.
  void joinLoop() {
    std::lock_guard lock(joinMutex_);
    loop_.join();
  }

  // Wraps each stream message for the page's receiving function.
  void deliverImpl(std::string messageJson) override {
    if (deliver_) {
      deliver_("{\"ui\":" + messageJson + "}");
    }
  }

  CoreWorld world_;
  // The blocking calls of the credential store, the device records and the offline store; two
  // threads, so a slow keyring never holds up the offline store's lane.
  runtime::WorkerPool pool_{2, "wrendle-device"};
  runtime::GlibLoop loop_{"wrendle-core"};
  ChromeRelay chrome_;             // loop thread only; outlives hosted_
  std::unique_ptr<Hosted> hosted_; // loop thread only
  std::function<void(std::string)> deliver_;
  std::mutex joinMutex_;
};

} // namespace

std::unique_ptr<CoreHost> startClientCore(CoreWorld world) {
  return std::make_unique<ClientCore>(std::move(world));
}

} // namespace wrendle::shell
