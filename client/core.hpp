// Core: the client core's composition root. It owns the page host, builds the state of every
// page generation and installs every feature's stores and intents; the shell hosts it on the
// core's loop and hands it the world (the ports) and the page's sink.
//
//   Core core(loop, sink, ports);       // on the loop's thread; lives as long as the loop
//   core.pageLoaded();                  // main frame committed: generation 1 is built
//   core.command("app.ping", {{"gen", 1}}, [](Result<std::string> answer) { ... });
//   co_await core.stop();               // at quit: the flush, then the page host ends
//
// Two lifetimes:
//   device      the Core itself: the ports, the configuration, work that outlives a page load
//               (tasks()), the session, the offline store and its replay, the navigator
//   generation  Generation, built when a page loads and destroyed when it reloads or its web
//               process dies: the stores the page sees and their per-page state
// A feature adds its device-level parts as members of Core, its stores as members of Generation
// (see client/store/store.hpp, "How to add a store"), and its intents in installIntents
// (core.cpp).
#pragma once

#include "base/result.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/task.hpp"
#include "client/ai/ai_store.hpp"
#include "client/chat/chat.hpp"
#include "client/chat/chat_store.hpp"
#include "client/editor/editor.hpp"
#include "client/frame/app_store.hpp"
#include "client/frame/device_store.hpp"
#include "client/frame/save_status.hpp"
#include "client/frame/workspace_loader.hpp"
#include "client/offline/offline_store.hpp"
#include "client/offline/offline_view.hpp"
#include "client/offline/replay.hpp"
#include "client/offline/tree_ops.hpp"
#include "client/ports/ports.hpp"
#include "client/session/session_store.hpp"
#include "client/store/intent.hpp"
#include "client/ui/page_host.hpp"
#include "client/ui/page_sink.hpp"
#include "client/workspace/navigator.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace wrendle::client {

// Settings of the build and the launch, fixed for the core's life.
struct CoreConfig {
  frame::AppInfo app = frame::buildAppInfo();
  // The shell passes the build's settings (or the local service's); none: no sign-in.
  session::SessionSettings session;
};

class Core;

// The core's state for one page generation: every store the page sees. Built by the core when
// the page loads, in member order; destroyed after the generation's tasks have ended.
struct Generation final : ui::PageGeneration::Attachment {
  Generation(Core& core, ui::PageGeneration& page);

  Core& core;
  ui::PageGeneration& page;
  frame::AppStore app;
  session::SessionStore session;
  frame::DeviceStore device;
  frame::WorkspaceStore workspace;
  frame::SaveStatusStore saveStatus;
  workspace::NavigatorStore navigator;
  offline::OfflineView offline;
  editor::EditorStore editor;
  chat::ChatStore chat;
  ai::AiSettingsStore aiSettings;
};

class Core {
public:
  // On `loop`'s thread. `loop`, `sink` and the ports outlive the core. The device's settings are
  // read and the window's appearance shown before the constructor returns.
  Core(runtime::EventLoop& loop, ui::PageSink& sink, ports::Ports ports, ports::DevicePorts device,
       CoreConfig config = {});
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The page's life, from the shell (see PageHost).
  void pageLoaded() { host_.pageLoaded(); }
  void pageGone() { host_.pageGone(); }
  // One dotted bridge command with its arguments (an object, or null for none). `answer` is
  // called exactly once, now or later, on the loop's thread.
  void command(std::string name, nlohmann::json args, ui::PageHost::CommandAnswer answer) noexcept;

  // A page's relative service call (`call.url` is the path and query under /api/v1/), made
  // ready for the shell's proxy to send: `done` gets it with the session's bearer token and the
  // service's address, or the failure ("Not signed in: ..."). The token never reaches the page.
  void prepareServiceCall(ports::HttpRequest call,
                          std::function<void(Result<ports::HttpRequest>)> done);

  // The quit path's flush: parks what must not be lost, ends the page generation and the
  // device's tasks. Commands after it answer that the core has stopped.
  runtime::Task<void> stop();

  // The page host, for tests that drive the protocol below the stores.
  ui::PageHost& pageHost() { return host_; }
  runtime::EventLoop& loop() { return loop_; }
  const ports::Ports& ports() const { return ports_; }
  const CoreConfig& config() const { return config_; }
  // Work that outlives a page load; ended by stop() or the core's destruction.
  runtime::TaskScope& tasks() { return tasks_; }
  // The live generation's state, or null between pages.
  Generation* generation();
  // The author's session and the service client; they outlive page loads.
  session::SessionFeature& session() { return session_; }
  // The settings kept on this device; they outlive page loads.
  frame::DeviceSettingsFeature& deviceSettings() { return device_; }
  // The workspace loaded for the signed-in author (after session_, whose client it uses).
  frame::WorkspaceLoader& workspace() { return workspace_; }
  // The one save-status channel every feature reports to.
  frame::SaveStatusFeature& saveStatus() { return saveStatus_; }
  // The author's AI settings on this device (after the save status, which it reports to).
  ai::AiSettingsFeature& aiSettings() { return ai_; }
  // The navigator: the selection and the tree changes (after the workspace and the status).
  workspace::Navigator& navigator() { return navigator_; }
  // What waits on the device for the service, and its replay.
  offline::OfflineStore& offlineStore() { return offlineStore_; }
  offline::ReplayLoop& replayLoop() { return replayLoop_; }
  // The editor: the open document's saving (after the navigator and the offline store).
  editor::EditorFeature& editor() { return editor_; }
  ports::NetworkMonitor& network() { return network_; }
  // The assistant's conversation; it outlives page loads (after the session and the navigator).
  chat::ChatFeature& chat() { return chat_; }

private:
  void installIntents();
  // After a replay sent something: the selection follows the new ids, the workspace reloads and
  // the page hears `wrendle:offline-flushed`.
  static runtime::Task<void> afterFlush(Core* self, std::map<std::string, std::string> idMap);

  runtime::EventLoop& loop_;
  ports::Ports ports_;
  CoreConfig config_;
  session::SessionFeature session_;
  frame::DeviceSettingsFeature device_;
  frame::WorkspaceLoader workspace_;
  frame::SaveStatusFeature saveStatus_;
  ai::AiSettingsFeature ai_;
  ports::NetworkMonitor& network_;
  offline::OfflineStore offlineStore_;
  offline::OfflineTreeOps treeOps_;
  workspace::Navigator navigator_;
  editor::EditorFeature editor_;
  offline::Replay replay_;
  offline::ReplayLoop replayLoop_;
  chat::ServiceChatTransport chatTransport_;
  chat::ChatFeature chat_;
  runtime::TaskScope tasks_{"core"};
  ui::PageHost host_; // after everything a generation may use: destroyed first
  store::IntentTable<Generation> intents_{host_};
  bool stopped_ = false;
};

} // namespace wrendle::client
