// The workspace loader: once the author is signed in, the page asks the core for the workspace
// (`workspace.load`); the core loads it with the session's token, keeps the parsed answer and
// tells the page how the load went, so the splash leaves on data or on an error, never before.
//
// The `workspace` store:
//
// | field      | type                                    | meaning                               |
// |------------|-----------------------------------------|---------------------------------------|
// | `status`   | "idle", "loading", "ready", "failed"    | "idle" until the page first asks      |
// | `error`    | string or null                          | "{status} — {message}" for a refusal  |
// |            |                                         | of the service, else the failure's    |
// |            |                                         | text                                  |
// | `ownerId`  | string or null                          | the signed-in account's id, once read |
// | `projects` | integer                                 | how many projects the answer holds    |
//
// | intent           | arguments | answer                                                  |
// |------------------|-----------|---------------------------------------------------------|
// | `workspace.load` | none      | null once loaded; fails with `error`. While a load is   |
// |                  |           | under way a second one waits for it ("Try again" twice) |
// | `workspace.refresh` | none   | the quiet reload when the author returns to the window  |
// |                  |           | (also a replay of the device's queue and a new count):  |
// |                  |           | only once loaded and when no load is under way; a       |
// |                  |           | failure keeps what was loaded (logged, never shown)     |
//
// Two lifetimes as everywhere: WorkspaceLoader lives with the core (it keeps the answer for the
// navigator to come); WorkspaceStore is one page generation's view of it.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/single_flight.hpp"
#include "base/runtime/task.hpp"
#include "client/service/operations.hpp"
#include "client/service/service_client.hpp"
#include "client/store/intent.hpp"
#include "client/store/live_view.hpp"
#include "client/store/store.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client {
struct Generation;
} // namespace wrendle::client

namespace wrendle::client::frame {

inline constexpr std::string_view kWorkspaceStore = "workspace";

enum class WorkspaceStatus { Idle, Loading, Ready, Failed };

struct WorkspaceLoadState {
  WorkspaceStatus status = WorkspaceStatus::Idle;
  std::optional<std::string> error;
  std::optional<std::string> ownerId;
  std::uint64_t projects = 0;
  bool operator==(const WorkspaceLoadState&) const = default;
};

nlohmann::json toJson(const WorkspaceLoadState& state);

// The text the page shows for a failed load.
std::string loadErrorText(const Error& error);

class WorkspaceLoader {
public:
  // `loop` and `api` outlive the loader.
  WorkspaceLoader(runtime::EventLoop& loop, service::ServiceClient& api);

  const WorkspaceLoadState& state() const { return state_; }
  // The last workspace answer, kept for the views that list it.
  const std::optional<service::api::Workspace>& workspace() const { return workspace_; }

  // Loads the workspace (one load at a time: callers during a load share it).
  runtime::Task<void> load();
  // The quiet reload: loads again only when loaded and idle; a failure changes nothing.
  runtime::Task<void> refresh();

  // The change counter: every optimistic change and every reload bumps it, and a reload applies
  // its answer only when the counter has not moved since it started, so a slow reload never
  // overwrites a newer change or a newer reload.
  std::uint64_t changes() const { return changes_; }
  std::uint64_t bump() { return ++changes_; }
  // Replaces the loaded projects (an optimistic change, or a reload's answer) and tells the
  // listener. Only once loaded.
  void setProjects(nlohmann::json projects);
  // Called after every change of the loaded projects (a load, a reload, setProjects).
  void onData(std::function<void()> listener) { onData_ = std::move(listener); }
  // Called when an answer names an owner (not blank) other than the last one named.
  void onOwner(std::function<void(const std::string&)> listener) { onOwner_ = std::move(listener); }

  // The live generation's store connects here.
  store::LiveView<WorkspaceLoadState>& view() { return view_; }

private:
  static runtime::Task<void> loadOnce(WorkspaceLoader* self);
  void update(WorkspaceLoadState next);

  runtime::EventLoop& loop_;
  service::ServiceClient& api_;
  WorkspaceLoadState state_;
  std::optional<service::api::Workspace> workspace_;
  runtime::SingleFlight<void> flight_;
  store::LiveView<WorkspaceLoadState> view_;
  std::uint64_t changes_ = 0;
  std::function<void()> onData_;
  std::function<void(const std::string&)> onOwner_;
};

// One generation's `workspace` store.
class WorkspaceStore {
public:
  WorkspaceStore(ui::PageStream& stream, WorkspaceLoader& loader);
  WorkspaceStore(const WorkspaceStore&) = delete;
  WorkspaceStore& operator=(const WorkspaceStore&) = delete;

  const WorkspaceLoadState& state() const { return store_.state(); }
  WorkspaceLoader& loader() { return loader_; }

private:
  WorkspaceLoader& loader_;
  store::Store<WorkspaceLoadState> store_;
  store::LiveView<WorkspaceLoadState>::Connection live_;
};

// Registers `workspace.load` and `workspace.refresh`.
void addWorkspaceIntents(store::IntentTable<Generation>& intents);

} // namespace wrendle::client::frame
