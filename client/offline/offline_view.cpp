#include "client/offline/offline_view.hpp"

#include <utility>

namespace wrendle::client::offline {

json toJson(const OfflineState& state) {
  return {{"pendingCount", state.pendingCount ? json(*state.pendingCount) : json()},
          {"journal", state.journal}};
}

OfflineView::OfflineView(ui::PageStream& stream, runtime::EventLoop& loop, OfflineStore& store,
                         ports::NetworkMonitor& network)
    : loop_(loop), offline_(store), network_(network),
      store_(stream, std::string(kOfflineStore), OfflineState{}) {
  subscription_ = network_.subscribe([this](bool online) {
    if (online) {
      poll();
    }
  });
  poll();
  schedule();
}

OfflineView::~OfflineView() {
  network_.unsubscribe(subscription_);
  if (timer_ != 0) {
    loop_.cancelTimer(timer_);
  }
}

void OfflineView::schedule() {
  timer_ = loop_.addTimer(kPollInterval, [this] {
    poll();
    schedule();
  });
}

void OfflineView::poll() {
  if (reading_) {
    return;
  }
  scope_.spawn(read(this));
}

Task<void> OfflineView::read(OfflineView* self) {
  self->reading_ = true;
  Result<std::optional<std::size_t>> count = co_await self->offline_.pendingCount();
  Result<json> journal = co_await self->offline_.readJournal();
  self->reading_ = false;
  OfflineState next = self->store_.state();
  if (count.ok() && count->has_value()) {
    next.pendingCount = *count;
  }
  if (journal.ok()) {
    next.journal = std::move(*journal);
  }
  self->store_.publish(std::move(next));
}

} // namespace wrendle::client::offline
