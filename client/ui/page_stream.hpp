// PageStream: the named stores of one page generation and the one numbered stream of patches
// and window events that mirrors them in the page (message formats: client/ui/wire.hpp).
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::client::ui {

// How a store travels.
enum class StoreMode {
  Immediate, // every change goes out at once as its own patch
  Coalesced, // at most one unacknowledged patch; changes meanwhile merge into the next one
};

class PageStream {
public:
  // `deliver` receives each message as JSON text, in stream order, on the loop thread.
  PageStream(std::uint64_t gen, std::function<void(std::string)> deliver);
  // Waiters of whenReflected that are still waiting fail with "stale page generation".
  ~PageStream();

  PageStream(const PageStream&) = delete;
  PageStream& operator=(const PageStream&) = delete;

  std::uint64_t gen() const { return gen_; }
  // The number of the last message produced; 0 before the first.
  std::uint64_t seq() const { return seq_; }

  // Declares a store with its first value; nothing is sent (attach snapshots carry it).
  // Declaring a name twice is a broken invariant.
  void defineStore(std::string name, nlohmann::json initial = nlohmann::json::object(),
                   StoreMode mode = StoreMode::Immediate);
  bool hasStore(std::string_view name) const;
  // The store's current value; the store must exist.
  const nlohmann::json& value(std::string_view name) const;

  // Changes a store. Keyed changes need the store's value to be an object. A change that leaves
  // the value as it was sends nothing.
  void set(std::string_view store, std::string_view key, nlohmann::json record);
  void erase(std::string_view store, std::string_view key);
  // Replaces the whole value; between two objects only the changed keys travel.
  void replace(std::string_view store, nlohmann::json value);

  // Sends a window event, ordered after every patch sent before it. Pending changes of
  // coalesced stores are not yet in the stream and so do not precede it.
  void event(std::string_view name, nlohmann::json detail = nullptr);

  // The event messages numbered after `seq`, oldest first, for a page that lost messages:
  // a snapshot replaces lost patches but not lost events. Keeps the newest kEventReplayLimit.
  nlohmann::json eventsAfter(std::uint64_t seq) const;
  // Events are rare (offline replay finished, documents replaced); a page that missed more
  // than this many is far behind, and its snapshot is what matters.
  static constexpr std::size_t kEventReplayLimit = 64;

  // The page applied the coalesced patch `seq`: its store may send its pending changes.
  // Answers false when no store waits for that number (a late or repeated ack: harmless).
  bool ack(std::uint64_t seq);

  // A full snapshot {gen, seq, stores} for ui.attach and ui.resync. The page holds everything
  // after it, so pending coalesced changes are dropped and every store is acknowledged.
  nlohmann::json snapshot();

  // Calls `done` with the first stream number whose messages reflect every change made so far:
  // at once, or once the coalesced changes now pending have been sent (after an ack or a
  // snapshot). Fails with "stale page generation" when the stream ends first.
  void whenReflected(std::function<void(Result<std::uint64_t>)> done);

private:
  struct Store {
    std::string name;
    nlohmann::json value;
    StoreMode mode = StoreMode::Immediate;
    // Coalesced stores only.
    std::uint64_t unackedSeq = 0;       // the patch the page has not acknowledged, or 0
    std::uint64_t flushCount = 0;       // how many patches the store has sent
    bool pending = false;               // changes wait for the ack
    std::optional<nlohmann::json> base; // the page's whole value, when it was replaced meanwhile
    std::map<std::string, std::optional<nlohmann::json>, std::less<>> keyBase; // page's records
  };
  struct Waiter {
    std::vector<std::pair<Store*, std::uint64_t>> flushTargets; // store, flushCount to reach
    std::function<void(Result<std::uint64_t>)> done;
  };

  Store& store(std::string_view name);
  void emit(nlohmann::json message);
  void sendPatch(Store& s, nlohmann::json ops);
  // Coalesced stores: remember what the page holds before the first change since the last send.
  void noteKeyBase(Store& s, std::string_view key);
  void noteWholeBase(Store& s);
  void afterCoalescedChange(Store& s);
  void flush(Store& s);
  void settleWaiters();

  std::uint64_t gen_;
  std::uint64_t seq_ = 0;
  std::function<void(std::string)> deliver_;
  std::vector<std::unique_ptr<Store>> stores_; // stable addresses for Waiter
  std::map<std::string, Store*, std::less<>> byName_;
  std::vector<Waiter> waiters_;
  std::deque<nlohmann::json> recentEvents_;
};

} // namespace wrendle::client::ui
