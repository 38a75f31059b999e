// The assistant's conversation as the page sees it: the `chat` store, and the intents that drive
// the chat instance (chat.hpp). The instance lives on the device (a page reload keeps the
// conversation and a running answer); each page generation's store shows it.
//
// The `chat` store (coalesced; while an answer streams at most one publication every 40 ms):
//
// | field       | type                                   | meaning                                |
// |-------------|----------------------------------------|----------------------------------------|
// | `status`    | "ready", "submitted", "streaming", "error" | the chat instance's status         |
// | `error`     | {`sentence`: message reference or null, `text`: string or null, `detail`: |
// |             | string or null} or null                | the failed turn, ready to show: the    |
// |             |                                        | sentence of a structured error, else   |
// |             |                                        | `text` verbatim; `detail` under        |
// |             |                                        | "Technical detail"                     |
// | `progress`  | string or null                         | the last non-blank `data-status` text  |
// |             |                                        | of the running answer                  |
// | `messages`  | list of {`id`, `role`, `parts`, `metadata`?} | the conversation, without the    |
// |             |                                        | message being streamed                 |
// | `streaming` | a message or null                      | the message a running answer builds,   |
// |             |                                        | once its first event has shown         |
//
// Every text part of an assistant message carries `blocks`: its text as typed blocks
// (assistant_text.hpp; the streamed message in streaming mode), computed again only for a part
// whose text changed. While an answer streams only `streaming` (and `progress`) change, so the
// settled messages keep their identity on the page; when it ends the message joins `messages`.
//
// | intent                   | arguments                                     | answer          |
// |--------------------------|-----------------------------------------------|-----------------|
// | `chat.send`              | {`text`, `fields`: turn fields or null}       | null; refused   |
// | `chat.regenerate`        | {`fields`: turn fields or null}               | while an answer |
// |                          |                                               | runs            |
// | `chat.respondToApproval` | {`approvalId`, `approved`}                    | null            |
// | `chat.stop`              | {}                                            | null            |
// | `chat.setMessages`       | {`messages`: list of messages}                | null            |
// | `chat.clearError`        | {}                                            | null            |
//
// Turn fields are members of the turn's body (turn_request.hpp) other than `messages`.
#pragma once

#include "base/runtime/event_loop.hpp"
#include "client/chat/chat.hpp"
#include "client/chat/error_text.hpp"
#include "client/store/intent.hpp"
#include "client/store/live_view.hpp"
#include "client/store/store.hpp"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::client {
struct Generation;
} // namespace wrendle::client

namespace wrendle::client::chat {

inline constexpr std::string_view kChatStore = "chat";
// Streamed changes reach the page at most this often.
inline constexpr runtime::Millis kChatPublishInterval{40};

struct ChatState {
  ChatStatus status = ChatStatus::Ready;
  std::optional<ChatErrorView> error;
  std::optional<std::string> progress;
  std::vector<ChatMessage> messages;
  std::optional<ChatMessage> streaming;
  bool operator==(const ChatState&) const = default;
};
nlohmann::json toJson(const ChatState& state);

// The device-level part: the chat instance, the standing fields and the throttle.
class ChatFeature {
public:
  // `loop` and `transport` outlive the feature.
  ChatFeature(runtime::EventLoop& loop, ChatTransport& transport, IdSource ids = randomMessageId);
  ~ChatFeature();
  ChatFeature(const ChatFeature&) = delete;
  ChatFeature& operator=(const ChatFeature&) = delete;

  // Asked before every turn: the standing fields of what is on screen now.
  void setStandingFields(std::function<StandingFields()> standing) {
    standing_ = std::move(standing);
  }

  Result<void> send(std::string text, nlohmann::json turnFields);
  Result<void> regenerate(nlohmann::json extraFields);
  void respondToApproval(const std::string& approvalId, bool approved);
  void stop() { instance_.stop(); }
  void setMessages(std::vector<ChatMessage> messages) {
    instance_.setMessages(std::move(messages));
  }
  void clearError() { instance_.clearError(); }

  const ChatInstance& instance() const { return instance_; }
  // What the page was last shown.
  const ChatState& current() const { return current_; }
  // The live generation's store connects here.
  store::LiveView<ChatState>& view() { return view_; }

private:
  void refreshStanding();
  void data(const nlohmann::json& part);
  void changed(bool streamed);
  void show();
  // The message as the page sees it: `blocks` on every text part of an assistant message.
  ChatMessage withBlocks(const ChatMessage& message, bool streaming);

  struct Blocks {
    std::string text;
    bool streaming = false;
    nlohmann::json blocks;
  };
  runtime::EventLoop& loop_;
  std::map<std::pair<std::string, std::size_t>, Blocks> blocks_; // by message id and part
  std::set<std::pair<std::string, std::size_t>> blocksUsed_;     // by the last show
  std::function<StandingFields()> standing_;
  std::optional<std::string> progress_;
  ChatState current_;
  store::LiveView<ChatState> view_;
  std::optional<runtime::TimerId> timer_;
  std::optional<runtime::MonoTime> lastShown_;
  ChatInstance instance_; // last: its request ends before the rest goes
};

// One generation's `chat` store.
class ChatStore {
public:
  ChatStore(ui::PageStream& stream, ChatFeature& feature);
  ChatStore(const ChatStore&) = delete;
  ChatStore& operator=(const ChatStore&) = delete;

  const ChatState& state() const { return store_.state(); }
  ChatFeature& feature() { return feature_; }

private:
  ChatFeature& feature_;
  store::Store<ChatState> store_;
  store::LiveView<ChatState>::Connection live_;
};

// Registers the `chat.*` intents.
void addChatIntents(store::IntentTable<Generation>& intents);

} // namespace wrendle::client::chat
