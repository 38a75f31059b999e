// LiveView: how a device-level feature (it outlives page loads) shows its state to the store of
// the live page generation. The feature owns the LiveView and shows every new state; each
// generation's store connects while it lives, and its connection ends with it.
//
//   class SessionFeature { ... store::LiveView<SessionState> view_; };
//   view_.show(state_);                                              // after every change
//
//   class SessionStore {                                             // one per generation
//     store::Store<SessionState> store_;
//     store::LiveView<SessionState>::Connection live_ =
//         feature.view().connect([this](const SessionState& s) { store_.publish(s); });
//   };
//
// A newer connection replaces an older one; an older connection ending later leaves the newer
// one alone. Single-threaded, like everything in the core.
#pragma once

#include <functional>
#include <utility>

namespace wrendle::client::store {

template <typename State> class LiveView {
public:
  class Connection {
  public:
    Connection(LiveView* view, int id) : view_(view), id_(id) {}
    ~Connection() {
      if (view_ != nullptr && view_->id_ == id_) {
        view_->show_ = nullptr;
      }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

  private:
    LiveView* view_;
    int id_;
  };

  [[nodiscard]] Connection connect(std::function<void(const State&)> show) {
    show_ = std::move(show);
    return Connection(this, ++id_);
  }
  void show(const State& state) const {
    if (show_) {
      show_(state);
    }
  }

private:
  std::function<void(const State&)> show_;
  int id_ = 0;
};

} // namespace wrendle::client::store
