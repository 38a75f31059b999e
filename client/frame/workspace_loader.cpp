#include "client/frame/workspace_loader.hpp"

#include "base/log.hpp"
#include "client/core.hpp"
#include "client/service/api_error.hpp"

#include <chrono>
#include <utility>

namespace wrendle::client::frame {

using nlohmann::json;
using runtime::Task;

namespace {

const char* statusName(WorkspaceStatus status) {
  switch (status) {
  case WorkspaceStatus::Idle:
    return "idle";
  case WorkspaceStatus::Loading:
    return "loading";
  case WorkspaceStatus::Ready:
    return "ready";
  case WorkspaceStatus::Failed:
    return "failed";
  }
  return "idle";
}

} // namespace

json toJson(const WorkspaceLoadState& state) {
  return {{"status", statusName(state.status)},
          {"error", state.error ? json(*state.error) : json()},
          {"ownerId", state.ownerId ? json(*state.ownerId) : json()},
          {"projects", state.projects}};
}

std::string loadErrorText(const Error& error) {
  if (service::isApiError(error)) {
    return std::to_string(error.status) + " \u2014 " + error.message;
  }
  return error.message;
}

WorkspaceLoader::WorkspaceLoader(runtime::EventLoop& loop, service::ServiceClient& api)
    : loop_(loop), api_(api), flight_(loop, "workspace-load") {}

void WorkspaceLoader::update(WorkspaceLoadState next) {
  if (next == state_) {
    return;
  }
  const bool newOwner = next.ownerId && !next.ownerId->empty() && next.ownerId != state_.ownerId;
  state_ = std::move(next);
  view_.show(state_);
  if (newOwner && onOwner_) {
    onOwner_(*state_.ownerId);
  }
}

Task<void> WorkspaceLoader::load() {
  return flight_.run([this] { return loadOnce(this); });
}

Task<void> WorkspaceLoader::loadOnce(WorkspaceLoader* self) {
  WorkspaceLoadState loading = self->state_;
  loading.status = WorkspaceStatus::Loading;
  loading.error.reset();
  self->update(std::move(loading));
  const auto started = self->loop_.now();
  self->bump();
  Result<service::api::Workspace> answer = co_await service::api::loadWorkspace(self->api_);
  if (!answer.ok()) {
    log::info("workspace", "load failed: " + answer.error().message);
    WorkspaceLoadState failed = self->state_;
    failed.status = WorkspaceStatus::Failed;
    failed.error = loadErrorText(answer.error());
    self->update(std::move(failed));
    co_await runtime::failWith(std::move(answer).error());
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(self->loop_.now() - started);
  log::info("workspace", "loaded in " + std::to_string(ms.count()) + "ms");
  WorkspaceLoadState ready;
  ready.status = WorkspaceStatus::Ready;
  ready.ownerId = answer->ownerId;
  ready.projects = answer->projects.is_array() ? answer->projects.size() : 0;
  self->workspace_ = std::move(answer).value();
  self->update(std::move(ready));
  if (self->onData_) {
    self->onData_();
  }
}

Task<void> WorkspaceLoader::refresh() {
  if (state_.status != WorkspaceStatus::Ready || flight_.inFlight()) {
    co_return;
  }
  const std::uint64_t started = bump();
  Result<service::api::Workspace> answer = co_await service::api::loadWorkspace(api_);
  if (!answer.ok()) {
    log::info("workspace", "quiet reload failed: " + answer.error().message);
    co_return;
  }
  if (state_.status != WorkspaceStatus::Ready || changes_ != started) {
    co_return; // a full load or a newer change came meanwhile: it decides
  }
  WorkspaceLoadState next = state_;
  next.ownerId = answer->ownerId;
  next.projects = answer->projects.is_array() ? answer->projects.size() : 0;
  workspace_ = std::move(answer).value();
  update(std::move(next));
  if (onData_) {
    onData_();
  }
}

void WorkspaceLoader::setProjects(json projects) {
  if (!workspace_) {
    return;
  }
  workspace_->projects = std::move(projects);
  WorkspaceLoadState next = state_;
  next.projects = workspace_->projects.is_array() ? workspace_->projects.size() : 0;
  update(std::move(next));
  if (onData_) {
    onData_();
  }
}

WorkspaceStore::WorkspaceStore(ui::PageStream& stream, WorkspaceLoader& loader)
    : loader_(loader), store_(stream, std::string(kWorkspaceStore), loader.state()),
      live_(loader_.view().connect([this](const WorkspaceLoadState& s) { store_.publish(s); })) {}

namespace {

Task<json> loadIntent(WorkspaceLoader& loader) {
  Result<void> done = co_await loader.load();
  if (!done.ok()) {
    co_return fail(std::move(done).error());
  }
  co_return json();
}

Task<json> refreshIntent(WorkspaceLoader& loader) {
  Result<void> done = co_await loader.refresh();
  (void)done; // quiet: nothing to report
  co_return json();
}

} // namespace

void addWorkspaceIntents(store::IntentTable<Generation>& intents) {
  intents.add<store::NoArgs>("workspace.load", [](Generation& g, store::NoArgs) {
    return loadIntent(g.workspace.loader());
  });
  // The author came back to the window: the quiet reload, a replay of what waits on the
  // device, and a fresh count for the badge.
  intents.add<store::NoArgs>("workspace.refresh", [](Generation& g, store::NoArgs) {
    g.core.replayLoop().focus();
    g.core.editor().sendParked();
    g.offline.poll();
    return refreshIntent(g.workspace.loader());
  });
}

} // namespace wrendle::client::frame
