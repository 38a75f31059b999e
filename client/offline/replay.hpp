// Replay: what the device kept is sent to the service when the connection is back.
//
// Replay of tree ops (in key order; ops refused kMaxAttempts times are skipped):
//   - a create is sent with its localId as Idempotency-Key; its real id goes into idMap and into
//     every later op (stored under their keys), the op is deleted and the pending save of the
//     temporary id moves to the real id in the same transaction; that text is then sent at once
//     unless the editor has the document open (a failure is left for the pending-save replay);
//   - rename/trash/moveToParent/reorder call their service operation; on success the op goes;
//   - an offline error stops the replay (journal `flush` with stoppedAt);
//   - any other error is a refusal: attempts + 1, journal `refused`, the op stored back; below
//     the limit the replay stops (later ops depend on this one), at the limit it is given up and
//     the replay goes on;
//   - at the end, journal `flush` with sent, refused, givenUp, interrupted, remapped.
//
// Replay of pending saves (after the tree ops), each unsettled save except the open document's:
//   - a temporary id whose create still waits is skipped; with no create left to send it is
//     settled `orphaned` ("no chapter is waiting for it");
//   - sent with its expectedUpdatedAt: accepted → cleared (journal `parked` with `sent`);
//     refused (ok false) → settled `conflict` (journal `conflict`); an offline error or a
//     server error (5xx: the service failed, it did not refuse this text) stops, the text kept
//     for the next run; any other error → settled `orphaned` with the error's message.
//
// ReplayLoop runs the two while the workspace is shown:
//   | trigger                               | rule                                             |
//   |---------------------------------------|--------------------------------------------------|
//   | start(), online, focus(), own timer   | skipped while a run is under way or the system  |
//   |                                       | is offline                                       |
//   | pendingCount unavailable              | retry in 15 s                                    |
//   | pendingCount 0                        | nothing                                          |
//   | autosave scheduled                    | retry in 2 s, for at most 120 s from the first   |
//   |                                       | deferral; then go ahead anyway                   |
//   | interrupted or anything refused       | retry in 15 s (also when the saves were          |
//   |                                       | interrupted, so a text never waits for a focus)  |
//   | an op given up                        | callbacks.givenUp()                              |
//   | anything sent                         | callbacks.sent(idMap)                            |
//   | unexpected error                      | journal `error`, retry in 15 s                   |
#pragma once

#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/task.hpp"
#include "client/offline/offline_store.hpp"
#include "client/ports/network_monitor.hpp"
#include "client/service/service_client.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace wrendle::client::offline {

using IdMap = std::map<std::string, std::string>;

inline constexpr runtime::Millis kRetryDelay{15'000};
inline constexpr runtime::Millis kDeferralStep{2'000};
inline constexpr runtime::Millis kDeferralCap{120'000};
inline constexpr std::string_view kGivenUpMessage = "Some changes made offline could not be sent";

// What the editor tells replay. Either may be empty (no editor yet).
struct EditorHooks {
  std::function<std::optional<std::string>()> openDocumentId;
  std::function<bool()> autosaveScheduled;
};

struct TreeReplay {
  int sent = 0;
  int refused = 0;
  int givenUp = 0;
  IdMap idMap;
  bool interrupted = false;
};

struct SaveReplay {
  int sent = 0;
  bool interrupted = false; // stopped by an offline or server error: the rest waits
};

class Replay {
public:
  // Everything given outlives this object.
  Replay(service::ServiceClient& api, OfflineStore& store, const ports::NetworkMonitor& network,
         EditorHooks hooks);

  Task<TreeReplay> replayTreeOps();
  Task<SaveReplay> replayPendingSaves();

  const EditorHooks& hooks() const { return hooks_; }
  void setHooks(EditorHooks hooks) { hooks_ = std::move(hooks); }

private:
  std::optional<std::string> openDocument() const;
  // Sends one op; a create answers its real id.
  Task<std::optional<std::string>> send(TreeOp op);
  Task<void> sendTextOfCreated(std::string realId);

  service::ServiceClient& api_;
  OfflineStore& store_;
  const ports::NetworkMonitor& network_;
  EditorHooks hooks_;
  IdMap remapped_; // every temporary id replay has replaced, for the editor's open document
};

struct ReplayCallbacks {
  std::function<void()> givenUp;                // report kGivenUpMessage
  std::function<void(const IdMap& idMap)> sent; // remap the selection, reload, tell the page
};

class ReplayLoop {
public:
  // Everything given outlives the loop object; destroying it ends a run where it is.
  ReplayLoop(runtime::EventLoop& loop, Replay& replay, OfflineStore& store,
             ports::NetworkMonitor& network, ReplayCallbacks callbacks);
  ~ReplayLoop();
  ReplayLoop(const ReplayLoop&) = delete;
  ReplayLoop& operator=(const ReplayLoop&) = delete;

  // The workspace appeared: one run now, and one whenever the system comes online.
  void start();
  // The window got the focus.
  void focus() { trigger(); }
  // A run unless one is under way or the system is offline.
  void trigger();

  bool running() const { return running_; }
  // Whether the loop's own retry timer is set, and when it fires.
  std::optional<runtime::MonoTime> retryAt() const { return retryAt_; }

private:
  static Task<void> run(ReplayLoop* self);
  static Task<void> flush(ReplayLoop* self);
  void retryIn(runtime::Millis delay);

  runtime::EventLoop& loop_;
  Replay& replay_;
  OfflineStore& store_;
  ports::NetworkMonitor& network_;
  ReplayCallbacks callbacks_;
  bool running_ = false;
  std::optional<runtime::MonoTime> deferredSince_;
  runtime::TimerId timer_ = 0;
  std::optional<runtime::MonoTime> retryAt_;
  int subscription_ = 0;
  runtime::TaskScope scope_{"offline-replay"};
};

} // namespace wrendle::client::offline
