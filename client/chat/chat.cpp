#include "client/chat/chat.hpp"

#include "client/chat/sse.hpp"
#include "client/service/service_client.hpp"

#include <utility>

namespace wrendle::client::chat {

using nlohmann::json;

runtime::Task<ports::HttpResponse> ServiceChatTransport::send(std::string body,
                                                              runtime::CancellationToken token) {
  ports::HeaderList headers = {{"Content-Type", "application/json"}};
  return api_.forward("POST", std::string(kChatPath), std::move(headers), std::move(body),
                      std::move(token));
}

const char* statusName(ChatStatus status) {
  switch (status) {
  case ChatStatus::Ready:
    return "ready";
  case ChatStatus::Submitted:
    return "submitted";
  case ChatStatus::Streaming:
    return "streaming";
  case ChatStatus::Error:
    return "error";
  }
  return "ready";
}

ChatInstance::ChatInstance(ChatTransport& transport, std::vector<ChatMessage> initial,
                           Callbacks callbacks, IdSource ids)
    : transport_(transport), callbacks_(std::move(callbacks)), ids_(std::move(ids)),
      messages_(std::move(initial)) {}

ChatInstance::~ChatInstance() = default;

void ChatInstance::changed(bool streamed) {
  if (callbacks_.onChange) {
    callbacks_.onChange(streamed);
  }
}

std::optional<std::string> ChatInstance::streamingId() const {
  if (!placedAt_ || *placedAt_ >= messages_.size()) {
    return std::nullopt;
  }
  return messages_[*placedAt_].id;
}

Result<void> ChatInstance::sendMessage(std::string text, json turnFields) {
  if (running_) {
    return Error::invalid("An answer is still being written: stop it or wait for it first.");
  }
  messages_.push_back(userMessage(ids_(), std::move(text)));
  return start(std::move(turnFields));
}

Result<void> ChatInstance::regenerate(json extraFields) {
  if (running_) {
    return Error::invalid("An answer is still being written: stop it or wait for it first.");
  }
  if (!messages_.empty() && messages_.back().role == "assistant") {
    messages_.pop_back();
  }
  return start(std::move(extraFields));
}

void ChatInstance::respondToApproval(const std::string& approvalId, bool approved) {
  bool answered = !messages_.empty() && answerApproval(messages_.back(), approvalId, approved);
  if (reducer_) {
    answered = answerApproval(reducer_->message(), approvalId, approved) || answered;
  }
  if (!answered) {
    return;
  }
  changed(false);
  if (!running_ && continuationHolds(messages_)) {
    (void)start(json::object());
  }
}

void ChatInstance::stop() {
  if (abort_) {
    abort_->cancel();
  }
}

void ChatInstance::setMessages(std::vector<ChatMessage> messages) {
  messages_ = std::move(messages);
  placedAt_.reset();
  changed(false);
}

void ChatInstance::clearError() {
  if (status_ != ChatStatus::Error) {
    return;
  }
  status_ = ChatStatus::Ready;
  error_.reset();
  changed(false);
}

Result<void> ChatInstance::start(json turnFields) {
  running_ = true;
  tasks_.spawn(run(this, std::move(turnFields)));
  return {};
}

runtime::Task<void> ChatInstance::run(ChatInstance* self, json turnFields) {
  for (;;) {
    Result<bool> again = co_await request(self, turnFields);
    if (!again.ok() || !*again) {
      break;
    }
  }
  self->running_ = false;
  self->changed(false);
}

runtime::Task<bool> ChatInstance::request(ChatInstance* self, json turnFields) {
  self->status_ = ChatStatus::Submitted;
  self->error_.reset();
  const bool extends = !self->messages_.empty() && self->messages_.back().role == "assistant";
  ChatMessage building =
      extends ? self->messages_.back() : ChatMessage{self->ids_(), "assistant", {}, std::nullopt};
  self->reducer_.emplace(std::move(building));
  self->placedAt_.reset();
  self->abort_.emplace();
  const runtime::CancellationToken token = self->abort_->token();
  self->changed(false);

  std::string body = composeTurnBody(self->messages_, self->standing_, turnFields);
  Result<ports::HttpResponse> response = co_await self->transport_.send(std::move(body), token);
  Result<void> outcome;
  if (!response.ok()) {
    outcome = response.error();
  } else {
    Result<void> read = co_await readAnswer(self, std::move(response).value(), token);
    outcome = std::move(read);
  }

  const bool aborted = !outcome.ok() && outcome.error().kind == ErrorKind::Cancelled;
  const bool failed = !outcome.ok() && !aborted;
  const bool disconnected = failed && (outcome.error().kind == ErrorKind::Offline ||
                                       outcome.error().kind == ErrorKind::Timeout);
  ChatFinish finish{self->reducer_->message(), aborted, disconnected, failed,
                    self->reducer_->finishReason()};
  if (outcome.ok() && self->placedAt_ && *self->placedAt_ < self->messages_.size()) {
    // Events that publish nothing (the closing finish-step, finish) show with the end.
    self->messages_[*self->placedAt_] = finish.message;
  }
  self->reducer_.reset();
  self->placedAt_.reset();
  self->abort_.reset();
  self->status_ = failed ? ChatStatus::Error : ChatStatus::Ready;
  if (failed) {
    self->error_ = outcome.error().message;
  }
  self->changed(false);
  if (self->callbacks_.onFinish) {
    self->callbacks_.onFinish(finish);
  }
  co_return !failed && !aborted && continuationHolds(self->messages_);
}

runtime::Task<void> ChatInstance::readAnswer(ChatInstance* self, ports::HttpResponse response,
                                             runtime::CancellationToken token) {
  const int status = response.head.status;
  if (status < 200 || status > 299) {
    Result<std::string> text = co_await response.body.readAll(service::kMaxErrorBodyBytes, token);
    if (!text.ok() && text.error().kind == ErrorKind::Cancelled) {
      co_await runtime::failWith(text.error());
    }
    std::string message = text.ok() ? std::move(text).value() : std::string();
    if (message.empty()) {
      message = "The service answered " + std::to_string(status) + ".";
    }
    Error refusal = Error::refused(std::move(message));
    refusal.status = status;
    co_await runtime::failWith(std::move(refusal));
  }
  SseDecoder sse;
  bool anything = false;
  for (;;) {
    Result<std::optional<std::string>> piece = co_await response.body.read(token);
    if (!piece.ok()) {
      co_await runtime::failWith(piece.error());
    }
    if (!piece->has_value()) {
      break;
    }
    anything = true;
    Result<std::vector<std::string>> events = sse.feed(**piece);
    if (!events.ok()) {
      co_await runtime::failWith(events.error());
    }
    for (const std::string& data : *events) {
      if (data == "[DONE]") {
        continue;
      }
      Result<void> applied = self->applyEvent(data);
      if (!applied.ok()) {
        co_await runtime::failWith(applied.error());
      }
    }
    if (token.isCancelled()) {
      Error stopped = Error::cancelled("the answer was stopped");
      co_await runtime::failWith(std::move(stopped));
    }
  }
  if (!anything) {
    Error empty = Error::invalid("The response body is empty.");
    co_await runtime::failWith(std::move(empty));
  }
}

Result<void> ChatInstance::applyEvent(std::string_view data) {
  Result<StreamReducer::Applied> applied = reducer_->applyEvent(data);
  if (!applied.ok()) {
    return applied.error();
  }
  if (applied->data && callbacks_.onData) {
    callbacks_.onData(*applied->data);
  }
  if (!applied->publish) {
    return {};
  }
  status_ = ChatStatus::Streaming;
  if (placedAt_ && *placedAt_ < messages_.size()) {
    messages_[*placedAt_] = reducer_->message();
  } else if (!messages_.empty() && messages_.back().id == reducer_->message().id) {
    placedAt_ = messages_.size() - 1;
    messages_.back() = reducer_->message();
  } else {
    messages_.push_back(reducer_->message());
    placedAt_ = messages_.size() - 1;
  }
  changed(true);
  return {};
}

} // namespace wrendle::client::chat
