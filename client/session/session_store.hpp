// The `session` store: what the page knows of the author's session. Tokens never appear here;
// the page learns only whether the author is signed in, and who.
//
// | field     | type                                        | meaning                          |
// |-----------|---------------------------------------------|----------------------------------|
// | `status`  | "restoring", "signed_out", "signing_in",    | "restoring" until the start-up   |
// |           | "signed_in"                                 | restore has answered             |
// | `error`   | string or null                              | why the last sign-in failed      |
// | `profile` | {`name`, `email`, `picture` (or null)} or   | the signed-in author, once the   |
// |           | null                                        | profile has been fetched         |
// | `canSignIn` | boolean                                   | false when this build has no     |
// |           |                                             | OAuth client identifier          |
//
// | intent             | arguments | answer                                            |
// |--------------------|-----------|---------------------------------------------------|
// | `session.sign_in`  | none      | null once signed in; fails with the sign-in's     |
// |                    |           | message (also kept in `error`)                    |
// | `session.sign_out` | none      | null once memory and credential store are cleared |
//
// Two lifetimes, as everywhere in the core: SessionFeature lives with the core (the Session,
// the ServiceClient, the published state, the start-up restore); SessionStore is one page
// generation's view of it, built with the generation and fed by the feature while it lives.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "client/ports/ports.hpp"
#include "client/service/service_client.hpp"
#include "client/session/session.hpp"
#include "client/store/intent.hpp"
#include "client/store/live_view.hpp"
#include "client/store/store.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client::session {

inline constexpr std::string_view kSessionStore = "session";

enum class SignInStatus { Restoring, SignedOut, SigningIn, SignedIn };
const char* statusName(SignInStatus status);

struct SessionState {
  SignInStatus status = SignInStatus::Restoring;
  std::optional<std::string> error;
  std::optional<UserProfile> profile;
  bool canSignIn = true;
  bool operator==(const SessionState&) const = default;
};
nlohmann::json toJson(const SessionState& state);

// The device-level part: owned by the core, it outlives page loads.
class SessionFeature {
public:
  // `loop` and the ports outlive the feature.
  SessionFeature(runtime::EventLoop& loop, ports::Ports ports, SessionSettings settings);
  ~SessionFeature();

  Session& session() { return session_; }
  service::ServiceClient& api() { return api_; }
  const SessionState& state() const { return state_; }

  // Restores the session from the credential store (once, at start-up), then fetches the
  // profile when signed in.
  void start();
  runtime::Task<void> signIn();
  runtime::Task<void> signOut();

  // The live generation's store connects here.
  store::LiveView<SessionState>& view() { return view_; }

private:
  static runtime::Task<void> restoreAtStart(SessionFeature* self);
  static runtime::Task<void> loadProfile(SessionFeature* self);
  void update(SessionState next);
  void followSession();

  Session session_;
  service::ServiceClient api_;
  SessionState state_;
  store::LiveView<SessionState> view_;
  runtime::TaskScope tasks_{"session"};
};

// One generation's `session` store.
class SessionStore {
public:
  SessionStore(ui::PageStream& stream, SessionFeature& feature);
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  const SessionState& state() const { return store_.state(); }
  SessionFeature& feature() { return feature_; }

private:
  SessionFeature& feature_;
  store::Store<SessionState> store_;
  store::LiveView<SessionState>::Connection live_;
};

// The intents' work: null once done, else the failure.
runtime::Task<nlohmann::json> signInIntent(SessionFeature& feature);
runtime::Task<nlohmann::json> signOutIntent(SessionFeature& feature);

// Registers `session.sign_in` and `session.sign_out` for a generation that has a SessionStore
// member named `session`.
template <typename Generation> void addSessionIntents(store::IntentTable<Generation>& intents) {
  intents.template add<store::NoArgs>("session.sign_in", [](Generation& g, store::NoArgs) {
    return signInIntent(g.session.feature());
  });
  intents.template add<store::NoArgs>("session.sign_out", [](Generation& g, store::NoArgs) {
    return signOutIntent(g.session.feature());
  });
}

} // namespace wrendle::client::session
