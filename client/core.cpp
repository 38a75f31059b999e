#include "client/core.hpp"

#include "base/log.hpp"

#include <memory>
#include <utility>

namespace wrendle::client {

Generation::Generation(Core& c, ui::PageGeneration& p)
    : core(c), page(p), app(p.stream(), c.config().app, p.number()),
      session(p.stream(), c.session()), device(p.stream(), c.deviceSettings()),
      workspace(p.stream(), c.workspace()), saveStatus(p.stream(), c.saveStatus()),
      navigator(p.stream(), c.navigator()),
      offline(p.stream(), c.loop(), c.offlineStore(), c.network()), editor(p.stream(), c.editor()),
      chat(p.stream(), c.chat()), aiSettings(p.stream(), c.aiSettings()) {}

Core::Core(runtime::EventLoop& loop, ui::PageSink& sink, ports::Ports ports,
           ports::DevicePorts device, CoreConfig config)
    : loop_(loop), ports_(ports), config_(std::move(config)),
      session_(loop, ports, config_.session), device_(device.records, device.chrome),
      workspace_(loop, session_.api()), ai_(device.records, ports.credentials, saveStatus_),
      network_(device.network),
      offlineStore_(loop, device.offline,
                    [this]() -> std::optional<std::string> { return workspace_.state().ownerId; }),
      treeOps_(session_.api(), offlineStore_, network_),
      navigator_({loop, workspace_, session_.api(), device_, saveStatus_, offlineStore_, treeOps_,
                  network_}),
      editor_({loop, workspace_, session_.api(), navigator_, saveStatus_, offlineStore_,
               device.offline,
               [this]() -> std::optional<std::string> { return workspace_.state().ownerId; },
               network_}),
      replay_(session_.api(), offlineStore_, network_,
              {[this] { return editor_.openDocumentId(); },
               [this] { return editor_.autosaveScheduled(); }}),
      replayLoop_(loop, replay_, offlineStore_, network_,
                  {[this] {
                     saveStatus_.report(frame::SaveState::Error, frame::SaveScope::Project,
                                        i18n::tr("Some changes made offline could not be sent"));
                   },
                   [this](const offline::IdMap& idMap) {
                     // After the run has ended, so the reload is not taken for one of its own.
                     loop_.post([this, idMap] { tasks_.spawn(afterFlush(this, idMap)); });
                   }}),
      chatTransport_(session_.api()), chat_(loop, chatTransport_), host_(loop, sink) {
  host_.addGenerationSetup(
      [this](ui::PageGeneration& page) { page.attach(std::make_unique<Generation>(*this, page)); });
  installIntents();
  navigator_.setReplaying([this] { return replayLoop_.running(); });
  navigator_.onLanguage([&chrome = device.chrome](std::vector<std::string> language) {
    chrome.spellCheck(std::move(language));
  });
  navigator_.onPublished([this] { editor_.sync(); });
  navigator_.onFirstShown([this] {
    replayLoop_.start();
    tasks_.spawn(navigator_.refreshOverlay());
  });
  chat_.setStandingFields([this] {
    chat::StandingFields standing;
    standing.projectId = navigator_.selection().projectId;
    standing.documentId = navigator_.selection().documentId;
    if (auto provider = ai_.activeConfig()) {
      standing.config = toJson(*provider);
    }
    if (auto research = ai_.activeResearchConfig()) {
      standing.researchConfig = toJson(*research);
    }
    standing.useWrendleRouter = ai_.settings().useWrendleRouter;
    return standing;
  });
  workspace_.onOwner([this](const std::string& ownerId) { ai_.ownerKnown(ownerId); });
  ai_.start();
  session_.start();
}

runtime::Task<void> Core::afterFlush(Core* self, std::map<std::string, std::string> idMap) {
  Result<void> followed = co_await self->navigator_.followReplay(std::move(idMap));
  (void)followed;
  self->editor_.sendParked();
  if (Generation* g = self->generation()) {
    g->page.stream().event("wrendle:offline-flushed");
  }
}

Core::~Core() {
  navigator_.onPublished(nullptr);
  workspace_.onOwner(nullptr);
}

// Every feature's intents, by feature.
void Core::installIntents() {
  frame::addAppIntents(intents_);
  session::addSessionIntents(intents_);
  frame::addDeviceIntents(intents_);
  frame::addWorkspaceIntents(intents_);
  workspace::addNavigatorIntents(intents_);
  editor::addEditorIntents(intents_);
  chat::addChatIntents(intents_);
  ai::addAiIntents(intents_);
}

void Core::command(std::string name, nlohmann::json args,
                   ui::PageHost::CommandAnswer answer) noexcept {
  if (stopped_) {
    if (answer) {
      answer(Error::internal("the client core has stopped"));
    }
    return;
  }
  host_.handleCommand(std::move(name), std::move(args), std::move(answer));
}

namespace {
runtime::Task<void> prepare(service::ServiceClient& api, ports::HttpRequest call,
                            std::function<void(Result<ports::HttpRequest>)> done) {
  Result<ports::HttpRequest> made = co_await api.relativeRequest(
      std::move(call.method), std::move(call.url), std::move(call.headers), std::move(call.body));
  done(std::move(made));
}
} // namespace

void Core::prepareServiceCall(ports::HttpRequest call,
                              std::function<void(Result<ports::HttpRequest>)> done) {
  if (stopped_) {
    done(Error::internal("the client core has stopped"));
    return;
  }
  tasks_.spawn(prepare(session_.api(), std::move(call), std::move(done)));
}

Generation* Core::generation() {
  auto* page = host_.generation();
  return page ? static_cast<Generation*>(page->attachment()) : nullptr;
}

runtime::Task<void> Core::stop() {
  stopped_ = true;
  host_.pageGone();
  tasks_.cancel();
  log::info("core", "client core stopped");
  co_return;
}

} // namespace wrendle::client
