#include "client/ui/page_stream.hpp"

#include "client/ui/wire.hpp"

#include <cassert>
#include <utility>

namespace wrendle::client::ui {

using nlohmann::json;

namespace {

// The operations that turn `before` into `after`; records equal on both sides are not sent.
json diffOps(const json& before, const json& after) {
  json ops = json::array();
  if (!before.is_object() || !after.is_object()) {
    if (before != after) {
      ops.push_back(replaceOp(after));
    }
    return ops;
  }
  for (const auto& [key, record] : after.items()) {
    auto old = before.find(key);
    if (old == before.end() || *old != record) {
      ops.push_back(setOp(key, record));
    }
  }
  for (const auto& [key, record] : before.items()) {
    if (!after.contains(key)) {
      ops.push_back(deleteOp(key));
    }
  }
  return ops;
}

} // namespace

PageStream::PageStream(std::uint64_t gen, std::function<void(std::string)> deliver)
    : gen_(gen), deliver_(std::move(deliver)) {}

PageStream::~PageStream() {
  auto waiters = std::move(waiters_);
  for (auto& w : waiters) {
    w.done(Error::cancelled(std::string(kStalePageGeneration)));
  }
}

void PageStream::defineStore(std::string name, json initial, StoreMode mode) {
  assert(!hasStore(name) && "a store is defined once per generation");
  auto s = std::make_unique<Store>();
  s->name = std::move(name);
  s->value = std::move(initial);
  s->mode = mode;
  byName_.emplace(s->name, s.get());
  stores_.push_back(std::move(s));
}

bool PageStream::hasStore(std::string_view name) const {
  return byName_.contains(name);
}

const json& PageStream::value(std::string_view name) const {
  auto it = byName_.find(name);
  assert(it != byName_.end() && "unknown store");
  return it->second->value;
}

PageStream::Store& PageStream::store(std::string_view name) {
  auto it = byName_.find(name);
  assert(it != byName_.end() && "unknown store");
  return *it->second;
}

void PageStream::set(std::string_view storeName, std::string_view key, json record) {
  Store& s = store(storeName);
  assert(s.value.is_object() && "keyed changes need an object store");
  auto it = s.value.find(key);
  if (it != s.value.end() && *it == record) {
    return;
  }
  if (s.mode == StoreMode::Coalesced) {
    noteKeyBase(s, key);
    s.value[std::string(key)] = std::move(record);
    afterCoalescedChange(s);
    return;
  }
  json ops = json::array({setOp(key, record)});
  s.value[std::string(key)] = std::move(record);
  sendPatch(s, std::move(ops));
}

void PageStream::erase(std::string_view storeName, std::string_view key) {
  Store& s = store(storeName);
  assert(s.value.is_object() && "keyed changes need an object store");
  auto it = s.value.find(key);
  if (it == s.value.end()) {
    return;
  }
  if (s.mode == StoreMode::Coalesced) {
    noteKeyBase(s, key);
    s.value.erase(it);
    afterCoalescedChange(s);
    return;
  }
  s.value.erase(it);
  sendPatch(s, json::array({deleteOp(key)}));
}

void PageStream::replace(std::string_view storeName, json next) {
  Store& s = store(storeName);
  if (s.value == next) {
    return;
  }
  if (s.mode == StoreMode::Coalesced) {
    noteWholeBase(s);
    s.value = std::move(next);
    afterCoalescedChange(s);
    return;
  }
  json ops = diffOps(s.value, next);
  s.value = std::move(next);
  sendPatch(s, std::move(ops));
}

void PageStream::event(std::string_view name, json detail) {
  ++seq_;
  json message = eventMessage(gen_, seq_, name, std::move(detail));
  recentEvents_.push_back(message);
  if (recentEvents_.size() > kEventReplayLimit) {
    recentEvents_.pop_front();
  }
  emit(std::move(message));
}

json PageStream::eventsAfter(std::uint64_t seq) const {
  json events = json::array();
  for (const auto& e : recentEvents_) {
    if (e["seq"].get<std::uint64_t>() > seq) {
      events.push_back(e);
    }
  }
  return events;
}

bool PageStream::ack(std::uint64_t seq) {
  for (auto& s : stores_) {
    if (s->mode == StoreMode::Coalesced && s->unackedSeq != 0 && s->unackedSeq == seq) {
      s->unackedSeq = 0;
      if (s->pending) {
        flush(*s);
      }
      return true;
    }
  }
  return false;
}

json PageStream::snapshot() {
  json stores = json::object();
  for (auto& s : stores_) {
    if (s->mode == StoreMode::Coalesced) {
      if (s->pending) {
        s->pending = false;
        s->base.reset();
        s->keyBase.clear();
        ++s->flushCount;
      }
      s->unackedSeq = 0;
    }
    stores[s->name] = s->value;
  }
  json snap = {{"gen", gen_}, {"seq", seq_}, {"stores", std::move(stores)}};
  settleWaiters();
  return snap;
}

void PageStream::whenReflected(std::function<void(Result<std::uint64_t>)> done) {
  Waiter w;
  for (auto& s : stores_) {
    if (s->pending) {
      w.flushTargets.emplace_back(s.get(), s->flushCount + 1);
    }
  }
  if (w.flushTargets.empty()) {
    done(seq_);
    return;
  }
  w.done = std::move(done);
  waiters_.push_back(std::move(w));
}

void PageStream::emit(json message) {
  if (deliver_) {
    deliver_(message.dump());
  }
}

void PageStream::sendPatch(Store& s, json ops) {
  ++seq_;
  const bool coalesced = s.mode == StoreMode::Coalesced;
  if (coalesced) {
    s.unackedSeq = seq_;
  }
  emit(patchMessage(gen_, seq_, s.name, std::move(ops), coalesced));
}

void PageStream::noteKeyBase(Store& s, std::string_view key) {
  if (s.base || s.keyBase.contains(key)) {
    return; // what the page holds for this key is already noted
  }
  auto it = s.value.find(key);
  s.keyBase.emplace(std::string(key),
                    it == s.value.end() ? std::nullopt : std::optional<json>(*it));
}

void PageStream::noteWholeBase(Store& s) {
  if (s.base) {
    return;
  }
  // The page's value is the current one with the keys changed since the last send put back.
  json page = s.value;
  for (auto& [key, record] : s.keyBase) {
    if (record) {
      page[key] = *record;
    } else {
      page.erase(key);
    }
  }
  s.keyBase.clear();
  s.base = std::move(page);
}

void PageStream::afterCoalescedChange(Store& s) {
  s.pending = true;
  if (s.unackedSeq == 0) {
    flush(s);
  }
}

void PageStream::flush(Store& s) {
  json ops = json::array();
  if (s.base) {
    ops = diffOps(*s.base, s.value);
  } else {
    for (auto& [key, before] : s.keyBase) {
      auto now = s.value.find(key);
      if (now != s.value.end()) {
        if (!before || *before != *now) {
          ops.push_back(setOp(key, *now));
        }
      } else if (before) {
        ops.push_back(deleteOp(key));
      }
    }
  }
  s.base.reset();
  s.keyBase.clear();
  s.pending = false;
  ++s.flushCount;
  if (!ops.empty()) { // changes that cancelled out send nothing and need no ack
    sendPatch(s, std::move(ops));
  }
  settleWaiters();
}

void PageStream::settleWaiters() {
  std::vector<Waiter> ready;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    bool reached = true;
    for (auto& [s, target] : it->flushTargets) {
      reached = reached && s->flushCount >= target;
    }
    if (reached) {
      ready.push_back(std::move(*it));
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& w : ready) {
    w.done(seq_);
  }
}

} // namespace wrendle::client::ui
