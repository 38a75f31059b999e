// ChatInstance: one conversation on screen. It holds the messages and the status, sends turns
// through a transport, applies the answer's events as they arrive and reports the finished
// message. One request at a time; everything runs on the core's loop thread.
//
//   ChatInstance chat(transport, {}, {.onData = ..., .onFinish = ..., .onChange = ...});
//   chat.setStandingFields(fields);               // on every screen update
//   chat.sendMessage("How many chapters?", {});   // appends the user message, sends a turn
//
// One request:
//   1. status `submitted`; the message to build is the last one when it is the assistant's (a
//      continuation extends it), else a new assistant message with a fresh id
//   2. the transport sends the body (turn_request.hpp); an answer that is not 2xx fails the
//      turn with its body text, an empty body with "The response body is empty."
//   3. the body is read as server-sent events (sse.hpp), `[DONE]` skipped, each event applied
//      in order (stream_reducer.hpp); a published change makes the status `streaming` and puts
//      the message last on the list (in its place once it is there)
//   4. the end: `ready` (a clean end, or an abort by stop()), else `error` with the failure's
//      message; a failure of the transport's class Offline or Timeout is a disconnection
//   5. onFinish(message, isAbort, isDisconnect, isError, finishReason), once per request
//   6. no failure, no abort, and the continuation rule holds (message.hpp): the next request
//      goes out at once with the same turn fields
//
// respondToApproval answers in the last message and in the message being built; when no request
// runs it evaluates the continuation rule and sends the continuation with no turn fields.
#pragma once

#include "base/result.hpp"
#include "base/runtime/cancellation.hpp"
#include "base/runtime/scope.hpp"
#include "base/runtime/task.hpp"
#include "client/chat/message.hpp"
#include "client/chat/stream_reducer.hpp"
#include "client/chat/turn_request.hpp"
#include "client/ports/http_client.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::client::service {
class ServiceClient;
} // namespace wrendle::client::service

namespace wrendle::client::chat {

inline constexpr std::string_view kChatPath = "/api/v1/wrendle/basic-chat";

// Sends one turn's body; the answer's head and its unread body, or the transport's failure.
class ChatTransport {
public:
  virtual ~ChatTransport() = default;
  virtual runtime::Task<ports::HttpResponse> send(std::string body,
                                                  runtime::CancellationToken token) = 0;
};

// POST kChatPath to the service with Content-Type application/json; the service client adds the
// origin and the bearer token as for every relative call.
class ServiceChatTransport final : public ChatTransport {
public:
  explicit ServiceChatTransport(service::ServiceClient& api) : api_(api) {}
  runtime::Task<ports::HttpResponse> send(std::string body,
                                          runtime::CancellationToken token) override;

private:
  service::ServiceClient& api_;
};

enum class ChatStatus { Ready, Submitted, Streaming, Error };
const char* statusName(ChatStatus status);

struct ChatFinish {
  ChatMessage message;
  bool isAbort = false;
  bool isDisconnect = false;
  bool isError = false;
  std::optional<std::string> finishReason;
};

class ChatInstance {
public:
  struct Callbacks {
    std::function<void(const nlohmann::json& dataPart)> onData;
    std::function<void(const ChatFinish&)> onFinish;
    // The observable state changed. `streamed`: a message published by an event of a running
    // answer (the store throttles those); false: a change of status, error or list.
    std::function<void(bool streamed)> onChange;
  };

  ChatInstance(ChatTransport& transport, std::vector<ChatMessage> initial, Callbacks callbacks,
               IdSource ids = randomMessageId);
  ~ChatInstance();
  ChatInstance(const ChatInstance&) = delete;
  ChatInstance& operator=(const ChatInstance&) = delete;

  void setStandingFields(StandingFields fields) { standing_ = std::move(fields); }
  const StandingFields& standingFields() const { return standing_; }

  // Refused (Invalid) while a request runs: one at a time.
  Result<void> sendMessage(std::string text, nlohmann::json turnFields);
  Result<void> regenerate(nlohmann::json extraFields);
  void respondToApproval(const std::string& approvalId, bool approved);
  void stop();
  void setMessages(std::vector<ChatMessage> messages);
  void clearError();

  const std::vector<ChatMessage>& messages() const { return messages_; }
  ChatStatus status() const { return status_; }
  const std::optional<std::string>& error() const { return error_; }
  bool running() const { return running_; }
  // The id of the message the running request builds, once it is on the list.
  std::optional<std::string> streamingId() const;

private:
  Result<void> start(nlohmann::json turnFields);
  static runtime::Task<void> run(ChatInstance* self, nlohmann::json turnFields);
  // One request; answers whether the continuation follows.
  static runtime::Task<bool> request(ChatInstance* self, nlohmann::json turnFields);
  static runtime::Task<void> readAnswer(ChatInstance* self, ports::HttpResponse response,
                                        runtime::CancellationToken token);
  Result<void> applyEvent(std::string_view data);
  void changed(bool streamed);

  ChatTransport& transport_;
  Callbacks callbacks_;
  IdSource ids_;
  StandingFields standing_;
  std::vector<ChatMessage> messages_;
  ChatStatus status_ = ChatStatus::Ready;
  std::optional<std::string> error_;
  bool running_ = false;
  std::optional<StreamReducer> reducer_;             // the message being built
  std::optional<std::size_t> placedAt_;              // where it stands on the list, once published
  std::optional<runtime::CancellationSource> abort_; // the running request's
  runtime::TaskScope tasks_{"chat"};                 // last: ends the request first
};

} // namespace wrendle::client::chat
