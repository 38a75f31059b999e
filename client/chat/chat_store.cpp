#include "client/chat/chat_store.hpp"

#include "base/text.hpp"
#include "client/chat/assistant_text.hpp"
#include "client/core.hpp"
#include "client/store/args.hpp"

#include <utility>

namespace wrendle::client::chat {

using nlohmann::json;

json toJson(const ChatState& state) {
  json messages = json::array();
  for (const ChatMessage& message : state.messages) {
    messages.push_back(toJson(message));
  }
  return {{"status", statusName(state.status)},
          {"error", state.error ? toJson(*state.error) : json()},
          {"progress", state.progress ? json(*state.progress) : json()},
          {"messages", std::move(messages)},
          {"streaming", state.streaming ? toJson(*state.streaming) : json()}};
}

ChatFeature::ChatFeature(runtime::EventLoop& loop, ChatTransport& transport, IdSource ids)
    : loop_(loop), instance_(transport, {},
                             {[this](const json& part) { data(part); }, nullptr,
                              [this](bool streamed) { changed(streamed); }},
                             std::move(ids)) {}

ChatFeature::~ChatFeature() {
  if (timer_) {
    loop_.cancelTimer(*timer_);
  }
}

void ChatFeature::refreshStanding() {
  if (standing_) {
    instance_.setStandingFields(standing_());
  }
}

Result<void> ChatFeature::send(std::string text, json turnFields) {
  refreshStanding();
  progress_.reset();
  return instance_.sendMessage(std::move(text), std::move(turnFields));
}

Result<void> ChatFeature::regenerate(json extraFields) {
  refreshStanding();
  progress_.reset();
  return instance_.regenerate(std::move(extraFields));
}

void ChatFeature::respondToApproval(const std::string& approvalId, bool approved) {
  refreshStanding();
  instance_.respondToApproval(approvalId, approved);
}

// `data-status` with a non-blank text is the running answer's progress; anything else leaves
// it as it was.
void ChatFeature::data(const json& part) {
  if (part["type"] != "data-status" || !part["data"].is_object()) {
    return;
  }
  const auto said = part["data"].find("text");
  if (said == part["data"].end() || !said->is_string() ||
      wrendle::text::trimJs(said->get_ref<const std::string&>()).empty()) {
    return;
  }
  progress_ = said->get<std::string>();
  changed(true);
}

void ChatFeature::changed(bool streamed) {
  if (!streamed) {
    show();
    return;
  }
  if (timer_) {
    return; // the pending publication will carry this change too
  }
  const runtime::MonoTime now = loop_.now();
  if (!lastShown_ || now - *lastShown_ >= kChatPublishInterval) {
    show();
    return;
  }
  const auto wait =
      std::chrono::duration_cast<runtime::Millis>(*lastShown_ + kChatPublishInterval - now);
  timer_ = loop_.addTimer(wait, [this] {
    timer_.reset();
    show();
  });
}

void ChatFeature::show() {
  if (timer_) {
    loop_.cancelTimer(*timer_);
    timer_.reset();
  }
  lastShown_ = loop_.now();
  if (!instance_.running()) {
    progress_.reset();
  }
  ChatState next;
  next.status = instance_.status();
  if (instance_.error()) {
    next.error = describeChatError(*instance_.error());
  }
  next.progress = progress_;
  const std::optional<std::string> streamingId = instance_.streamingId();
  for (const ChatMessage& message : instance_.messages()) {
    if (streamingId && message.id == *streamingId && &message == &instance_.messages().back()) {
      next.streaming = withBlocks(message, true);
    } else {
      next.messages.push_back(withBlocks(message, false));
    }
  }
  std::erase_if(blocks_, [this](const auto& entry) { return !blocksUsed_.contains(entry.first); });
  blocksUsed_.clear();
  current_ = std::move(next);
  view_.show(current_);
}

ChatMessage ChatFeature::withBlocks(const ChatMessage& message, bool streaming) {
  if (message.role != "assistant") {
    return message;
  }
  ChatMessage shown = message;
  for (std::size_t i = 0; i < shown.parts.size(); ++i) {
    json& part = shown.parts[i];
    if (part["type"] != "text" || !part["text"].is_string()) {
      continue;
    }
    const std::string& text = part["text"].get_ref<const std::string&>();
    const auto key = std::make_pair(message.id, i);
    auto cached = blocks_.find(key);
    if (cached == blocks_.end() || cached->second.text != text ||
        cached->second.streaming != streaming) {
      Blocks made{text, streaming, assistantBlocks(text, streaming)};
      cached = blocks_.insert_or_assign(key, std::move(made)).first;
    }
    part["blocks"] = cached->second.blocks;
    blocksUsed_.insert(key);
  }
  return shown;
}

ChatStore::ChatStore(ui::PageStream& stream, ChatFeature& feature)
    : feature_(feature),
      store_(stream, std::string(kChatStore), feature.current(), ui::StoreMode::Coalesced),
      live_(feature_.view().connect([this](const ChatState& s) { store_.publish(s); })) {}

namespace {

ChatFeature& chatOf(Generation& g) {
  return g.chat.feature();
}

Result<json> answer(Result<void> done) {
  if (!done.ok()) {
    return done.error();
  }
  return json();
}

// A `fields` member: turn fields, or none.
Result<json> readFields(const json& args) {
  return turnFieldsFromJson(args.is_object() ? args.value("fields", json()) : json());
}

struct SendArgs {
  std::string text;
  json fields;
  static Result<SendArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    std::string text = in.string("text");
    Result<SendArgs> read = in.finish(SendArgs{std::move(text), json()});
    if (!read.ok()) {
      return read;
    }
    Result<json> fields = readFields(args);
    if (!fields.ok()) {
      return fields.error();
    }
    read->fields = std::move(fields).value();
    return read;
  }
};

struct RegenerateArgs {
  json fields;
  static Result<RegenerateArgs> fromJson(const json& args) {
    Result<json> fields = readFields(args);
    if (!fields.ok()) {
      return fields.error();
    }
    return RegenerateArgs{std::move(fields).value()};
  }
};

struct ApprovalArgs {
  std::string approvalId;
  bool approved = false;
  static Result<ApprovalArgs> fromJson(const json& args) {
    store::ArgsReader in(args);
    ApprovalArgs read;
    read.approvalId = in.string("approvalId");
    read.approved = in.boolean("approved");
    return in.finish(std::move(read));
  }
};

struct MessagesArgs {
  std::vector<ChatMessage> messages;
  static Result<MessagesArgs> fromJson(const json& args) {
    if (!args.is_object() || !args.contains("messages") || !args["messages"].is_array()) {
      return Error::invalid("`messages` must be a list of messages");
    }
    MessagesArgs read;
    for (const json& one : args["messages"]) {
      Result<ChatMessage> message = messageFromJson(one);
      if (!message.ok()) {
        return Error::invalid("`messages`: " + message.error().message);
      }
      read.messages.push_back(std::move(message).value());
    }
    return read;
  }
};

} // namespace

void addChatIntents(store::IntentTable<Generation>& intents) {
  intents.add<SendArgs>("chat.send", [](Generation& g, SendArgs a) {
    return answer(chatOf(g).send(std::move(a.text), std::move(a.fields)));
  });
  intents.add<RegenerateArgs>("chat.regenerate", [](Generation& g, RegenerateArgs a) {
    return answer(chatOf(g).regenerate(std::move(a.fields)));
  });
  intents.add<ApprovalArgs>("chat.respondToApproval", [](Generation& g, ApprovalArgs a) {
    chatOf(g).respondToApproval(a.approvalId, a.approved);
    return Result<json>(json());
  });
  intents.add<store::NoArgs>("chat.stop", [](Generation& g, store::NoArgs) {
    chatOf(g).stop();
    return Result<json>(json());
  });
  intents.add<MessagesArgs>("chat.setMessages", [](Generation& g, MessagesArgs a) {
    chatOf(g).setMessages(std::move(a.messages));
    return Result<json>(json());
  });
  intents.add<store::NoArgs>("chat.clearError", [](Generation& g, store::NoArgs) {
    chatOf(g).clearError();
    return Result<json>(json());
  });
}

} // namespace wrendle::client::chat
