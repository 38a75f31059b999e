#include "client/session/session_store.hpp"

#include "base/log.hpp"

#include <utility>

namespace wrendle::client::session {

using nlohmann::json;
using runtime::Task;

const char* statusName(SignInStatus status) {
  switch (status) {
  case SignInStatus::Restoring:
    return "restoring";
  case SignInStatus::SignedOut:
    return "signed_out";
  case SignInStatus::SigningIn:
    return "signing_in";
  case SignInStatus::SignedIn:
    return "signed_in";
  }
  return "signed_out";
}

json toJson(const SessionState& state) {
  json profile = nullptr;
  if (state.profile) {
    profile = {{"name", state.profile->name},
               {"email", state.profile->email},
               {"picture", state.profile->picture ? json(*state.profile->picture) : json()}};
  }
  return {{"status", statusName(state.status)},
          {"error", state.error ? json(*state.error) : json()},
          {"profile", std::move(profile)},
          {"canSignIn", state.canSignIn}};
}

// ---- the device-level feature

SessionFeature::SessionFeature(runtime::EventLoop& loop, ports::Ports ports,
                               SessionSettings settings)
    : session_(loop, ports, settings), api_(loop, ports.http, settings.serviceOrigin) {
  api_.setTokenProvider([this] { return session_.readAccessToken(); });
  session_.setChangeListener([this] { followSession(); });
  state_.canSignIn = session_.settings().clientId().has_value();
}

SessionFeature::~SessionFeature() {
  session_.setChangeListener(nullptr);
}

void SessionFeature::update(SessionState next) {
  next.canSignIn = state_.canSignIn;
  if (next == state_) {
    return;
  }
  state_ = std::move(next);
  view_.show(state_);
}

// The session signed out on its own (a refused refresh): the page follows.
void SessionFeature::followSession() {
  if (!session_.signedIn() && state_.status == SignInStatus::SignedIn) {
    update(SessionState{SignInStatus::SignedOut, std::nullopt, std::nullopt});
  }
}

void SessionFeature::start() {
  tasks_.spawn(restoreAtStart(this));
}

Task<void> SessionFeature::restoreAtStart(SessionFeature* self) {
  Result<bool> restored = co_await self->session_.restore();
  const bool signedIn = restored.ok() && *restored;
  if (self->state_.status != SignInStatus::Restoring) {
    co_return; // a sign-in or sign-out started meanwhile decides
  }
  self->update(SessionState{signedIn ? SignInStatus::SignedIn : SignInStatus::SignedOut,
                            std::nullopt, std::nullopt});
  if (signedIn) {
    co_await self->loadProfile(self);
  }
}

Task<void> SessionFeature::loadProfile(SessionFeature* self) {
  Result<std::optional<UserProfile>> profile = co_await self->session_.fetchUserInfo();
  if (!profile.ok()) {
    log::info("session", "profile: " + profile.error().message);
    co_return;
  }
  if (self->state_.status == SignInStatus::SignedIn) {
    SessionState next = self->state_;
    next.profile = *profile;
    self->update(std::move(next));
  }
}

Task<void> SessionFeature::signIn() {
  update(SessionState{SignInStatus::SigningIn, std::nullopt, std::nullopt});
  Result<void> signedIn = co_await session_.signIn();
  if (!signedIn.ok()) {
    update(SessionState{session_.signedIn() ? SignInStatus::SignedIn : SignInStatus::SignedOut,
                        signedIn.error().message, std::nullopt});
    co_await runtime::failWith(std::move(signedIn).error());
  }
  update(SessionState{SignInStatus::SignedIn, std::nullopt, std::nullopt});
  tasks_.spawn(loadProfile(this));
}

Task<void> SessionFeature::signOut() {
  Result<void> signedOut = co_await session_.signOut();
  update(SessionState{SignInStatus::SignedOut, std::nullopt, std::nullopt});
  if (!signedOut.ok()) {
    co_await runtime::failWith(std::move(signedOut).error());
  }
}

// ---- one generation's store

SessionStore::SessionStore(ui::PageStream& stream, SessionFeature& feature)
    : feature_(feature), store_(stream, std::string(kSessionStore), feature.state()),
      live_(feature_.view().connect([this](const SessionState& state) { store_.publish(state); })) {
}

// ---- intents

Task<json> signInIntent(SessionFeature& feature) {
  Result<void> done = co_await feature.signIn();
  if (!done.ok()) {
    co_return fail(std::move(done).error());
  }
  co_return json();
}

Task<json> signOutIntent(SessionFeature& feature) {
  Result<void> done = co_await feature.signOut();
  if (!done.ok()) {
    co_return fail(std::move(done).error());
  }
  co_return json();
}

} // namespace wrendle::client::session
