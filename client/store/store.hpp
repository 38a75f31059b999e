// Store<State>: one typed store of a page generation. Its state is a plain value the core owns;
// the page sees toJson(state), published through the generation's stream. The core reads the
// typed value, never the published JSON.
//
//   struct AppState { std::string name; std::uint64_t pings = 0; };
//   nlohmann::json toJson(const AppState& s);            // found by argument-dependent lookup
//
//   store::Store<AppState> app(page.stream(), "app", AppState{...});
//   app.change([](AppState& s) { ++s.pings; });            // publishes the changed keys
//   std::uint64_t n = app.state().pings;
//
// A state is replaced, never edited in place: change() copies it, lets the caller edit the
// copy, and publishes the copy as the new value. Between two JSON objects only the keys whose
// values differ travel, so a store may publish its whole value on every change; a store whose
// value is large (thousands of records) publishes with keyed records instead (see PageStream).
//
// How to add a store (the `app` store in client/frame/app_store.* is the template):
//   1. Its state: a struct with value semantics and `nlohmann::json toJson(const State&)` in the
//      same namespace. Document the published shape as a table in the header.
//   2. A class per generation that holds a Store<State> and offers the store's changes as
//      named member functions (what the intents and the features call).
//   3. A member of client::Generation (client/core.hpp), built in its constructor.
//   4. Its intents, with typed arguments (client/store/intent.hpp), added in an add*Intents
//      function the composition root calls.
//   5. Its shape fixture: the store's test calls expectStoreShape (client/store/store_shape.hpp)
//      with sample states, and ui/src/protocol/stores.ts declares the page's shape of the
//      store, which the Vitest suite checks against the fixture.
#pragma once

#include "client/ui/page_stream.hpp"

#include <concepts>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace wrendle::client::store {

// A state the page can see: a value with toJson.
template <typename State>
concept Publishable = std::copyable<State> && requires(const State& s) {
  { toJson(s) } -> std::same_as<nlohmann::json>;
};

template <Publishable State> class Store {
public:
  // Declares the store on `stream` with `initial` as its first value (attach snapshots carry
  // it). `stream` outlives the store: both belong to the same generation.
  Store(ui::PageStream& stream, std::string name, State initial,
        ui::StoreMode mode = ui::StoreMode::Immediate)
      : stream_(stream), name_(std::move(name)), state_(std::move(initial)) {
    stream_.defineStore(name_, toJson(state_), mode);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const State& state() const noexcept { return state_; }
  const std::string& name() const noexcept { return name_; }

  // Makes `next` the state and publishes it; an unchanged value sends nothing.
  void publish(State next) {
    state_ = std::move(next);
    stream_.replace(name_, toJson(state_));
  }

  // Publishes a copy of the state edited by `edit(State&)`.
  template <typename Edit>
  requires std::invocable<Edit&, State&>
  void change(Edit&& edit) {
    State next = state_;
    edit(next);
    publish(std::move(next));
  }

private:
  ui::PageStream& stream_;
  std::string name_;
  State state_;
};

} // namespace wrendle::client::store
