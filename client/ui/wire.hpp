// The UI protocol's wire: what the client core pushes to the page and what the page sends back.
// Every view speaks it; nothing else crosses between the core and the page.
//
// Core → page: stream messages. The core hands each one to PageSink::deliver as JSON text; the
// shell wraps it as {"ui": <message>} and passes that text to the page's fixed function
// __SHELL_INTERNALS__.receive. Messages of one page generation are numbered 1, 2, 3, ... in the
// order the core produced them; the page applies them strictly in that order.
//
// | kind    | fields                      | meaning                                          |
// |---------|-----------------------------|--------------------------------------------------|
// | "patch" | gen, seq, store, ops[, ack] | apply `ops` in order to the store `store`;       |
// |         |                             | `ack: true` marks a coalesced store: the page    |
// |         |                             | answers ui.ack {gen, seq} once it has applied it |
// | "event" | gen, seq, event, detail     | dispatch a window CustomEvent named `event` with |
// |         |                             | `detail`, after every message before `seq`       |
//
// Patch operations (a store's value is any JSON; keyed operations need an object):
//
// | op        | fields      | meaning                                                     |
// |-----------|-------------|-------------------------------------------------------------|
// | "set"     | key, value  | store[key] = value (only sent when the record changed)      |
// | "delete"  | key         | remove store[key]                                           |
// | "replace" | value       | the store's whole value becomes `value` (not an object, or  |
// |           |             | the store was not one before)                               |
//
// Page → core: bridge commands whose names contain a dot; the shell passes them to
// PageHost::handleCommand and answers the page's invoke() promise with the JSON text of the
// answer or rejects it with the error's message.
//
// | command           | args          | answer                                           |
// |-------------------|---------------|--------------------------------------------------|
// | "ui.attach"       | {}            | snapshot: {gen, seq, stores: {name: value, ...}} |
// | "ui.resync"       | {gen, seq}    | snapshot plus `events`: the event messages after |
// |                   |               | `seq` (the last one the page applied), which the |
// |                   |               | snapshot cannot carry; the page dispatches them  |
// |                   |               | after applying the snapshot                      |
// | "ui.ack"          | {gen, seq}    | {seq}: the coalesced patch `seq` was applied     |
// | intents, "x.y"    | {gen, ...}    | {seq, result}: once the page has applied the     |
// |                   |               | stream up to `seq`, its stores reflect the       |
// |                   |               | intent; the page resolves the intent only then   |
//
// `gen` is the page generation number (from 1; a new one per page load). `seq` is the stream
// number: a snapshot's `seq` is the last message it already reflects (0 before the first).
// Commands for a generation that is not the live one fail with kStalePageGeneration; so does an
// intent whose generation ends before it answers.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace wrendle::client::ui {

// The error message of every command that belongs to a generation that is gone.
inline constexpr std::string_view kStalePageGeneration = "stale page generation";

inline constexpr std::string_view kAttachCommand = "ui.attach";
inline constexpr std::string_view kResyncCommand = "ui.resync";
inline constexpr std::string_view kAckCommand = "ui.ack";

// Stream messages, as JSON values ready to dump.
nlohmann::json patchMessage(std::uint64_t gen, std::uint64_t seq, std::string_view store,
                            nlohmann::json ops, bool ack);
nlohmann::json eventMessage(std::uint64_t gen, std::uint64_t seq, std::string_view event,
                            nlohmann::json detail);

// Patch operations.
nlohmann::json setOp(std::string_view key, nlohmann::json value);
nlohmann::json deleteOp(std::string_view key);
nlohmann::json replaceOp(nlohmann::json value);

// The `gen` field of a command's arguments; fails Invalid when it is missing or not a
// non-negative integer.
Result<std::uint64_t> readGeneration(const nlohmann::json& args);

// The `seq` field of ui.ack's arguments; fails Invalid like readGeneration.
Result<std::uint64_t> readSeq(const nlohmann::json& args);

} // namespace wrendle::client::ui
