// The `offline` store: what the page shows of the device store — the "Saved on this device"
// badge (shown while `pendingCount` is above zero) and the journal the page's `wrendleOffline()`
// function answers, for support.
//
// | field          | type            | meaning                                                 |
// |----------------|-----------------|---------------------------------------------------------|
// | `pendingCount` | integer or null | changes still to be sent; null until first known. An    |
// |                |                 | unavailable count leaves the last one as it was         |
// | `journal`      | array of        | the journal, oldest first: {at, event, detail}          |
// |                | objects         |                                                         |
//
// Polled at once, every 4 s, and on poll() (the window's focus, the system coming online).
// One generation's view; destroying it stops the polling.
#pragma once

#include "base/json.hpp"
#include "base/runtime/event_loop.hpp"
#include "base/runtime/scope.hpp"
#include "client/offline/offline_store.hpp"
#include "client/ports/network_monitor.hpp"
#include "client/store/store.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace wrendle::client::offline {

inline constexpr std::string_view kOfflineStore = "offline";
inline constexpr runtime::Millis kPollInterval{4'000};

struct OfflineState {
  std::optional<std::size_t> pendingCount;
  json journal = json::array();
  bool operator==(const OfflineState&) const = default;
};
json toJson(const OfflineState& state);

class OfflineView {
public:
  // The loop, the store and the network monitor outlive the view; the stream is the
  // generation's.
  OfflineView(ui::PageStream& stream, runtime::EventLoop& loop, OfflineStore& store,
              ports::NetworkMonitor& network);
  ~OfflineView();
  OfflineView(const OfflineView&) = delete;
  OfflineView& operator=(const OfflineView&) = delete;

  const OfflineState& state() const { return store_.state(); }
  // Reads the count and the journal again (skipped while a read is under way).
  void poll();

private:
  static Task<void> read(OfflineView* self);
  void schedule();

  runtime::EventLoop& loop_;
  OfflineStore& offline_;
  ports::NetworkMonitor& network_;
  store::Store<OfflineState> store_;
  bool reading_ = false;
  runtime::TimerId timer_ = 0;
  int subscription_ = 0;
  runtime::TaskScope scope_{"offline-view"};
};

} // namespace wrendle::client::offline
