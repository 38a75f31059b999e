#include "service/chat/providers/testing/fake_providers.hpp"

#include <algorithm>
#include <csignal>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace wrendle::service::chat::providers::testing {

using nlohmann::json;

namespace {

std::vector<std::string> pieces(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += std::max<std::size_t>(size, 1))
    out.push_back(text.substr(at, std::max<std::size_t>(size, 1)));
  return out;
}

std::string data(const json& j) {
  return "data: " + j.dump() + "\n\n";
}

std::string event(const std::string& name, const json& j) {
  return "event: " + name + "\ndata: " + j.dump() + "\n\n";
}

} // namespace

std::string openAiStream(const FakeAnswer& a) {
  auto chunk = [&](json delta, json finish = nullptr) {
    return data(
        {{"id", "chatcmpl-fake"},
         {"object", "chat.completion.chunk"},
         {"created", 1765900000},
         {"model", a.model},
         {"choices",
          json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", finish}}})}});
  };
  std::string out = chunk({{"role", "assistant"}, {"content", ""}});
  for (const std::string& r : a.reasoning)
    out += chunk({{"reasoning_content", r}});
  for (const std::string& t : a.text)
    out += chunk({{"content", t}});
  for (std::size_t i = 0; i < a.toolCalls.size(); ++i) {
    const FakeToolCall& c = a.toolCalls[i];
    out += chunk(
        {{"tool_calls", json::array({{{"index", i},
                                      {"id", c.id},
                                      {"type", "function"},
                                      {"function", {{"name", c.name}, {"arguments", ""}}}}})}});
    for (const std::string& p : pieces(c.argumentsJson, a.argumentPieceBytes))
      out +=
          chunk({{"tool_calls", json::array({{{"index", i}, {"function", {{"arguments", p}}}}})}});
  }
  out += chunk(json::object(), a.finish);
  if (a.inputTokens > 0 || a.outputTokens > 0) {
    out += data({{"id", "chatcmpl-fake"},
                 {"object", "chat.completion.chunk"},
                 {"created", 1765900000},
                 {"model", a.model},
                 {"choices", json::array()},
                 {"usage",
                  {{"prompt_tokens", a.inputTokens},
                   {"completion_tokens", a.outputTokens},
                   {"total_tokens", a.inputTokens + a.outputTokens}}}});
  }
  return out + "data: [DONE]\n\n";
}

std::string anthropicStream(const FakeAnswer& a) {
  std::string out = event("message_start",
                          {{"type", "message_start"},
                           {"message",
                            {{"id", "msg_fake"},
                             {"type", "message"},
                             {"role", "assistant"},
                             {"model", a.model},
                             {"content", json::array()},
                             {"stop_reason", nullptr},
                             {"stop_sequence", nullptr},
                             {"usage", {{"input_tokens", a.inputTokens}, {"output_tokens", 1}}}}}});
  out += event("ping", {{"type", "ping"}});
  int index = 0;
  auto block = [&](json start, const std::vector<std::string>& deltas, const std::string& deltaType,
                   const std::string& field) {
    out += event("content_block_start",
                 {{"type", "content_block_start"}, {"index", index}, {"content_block", start}});
    for (const std::string& d : deltas) {
      out += event("content_block_delta", {{"type", "content_block_delta"},
                                           {"index", index},
                                           {"delta", {{"type", deltaType}, {field, d}}}});
    }
    if (deltaType == "thinking_delta") {
      out += event("content_block_delta",
                   {{"type", "content_block_delta"},
                    {"index", index},
                    {"delta", {{"type", "signature_delta"}, {"signature", "EqQBCgIYAhIM"}}}});
    }
    out += event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
    ++index;
  };
  if (!a.reasoning.empty())
    block({{"type", "thinking"}, {"thinking", ""}}, a.reasoning, "thinking_delta", "thinking");
  if (!a.text.empty())
    block({{"type", "text"}, {"text", ""}}, a.text, "text_delta", "text");
  for (const FakeToolCall& c : a.toolCalls) {
    block({{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", json::object()}},
          pieces(c.argumentsJson, a.argumentPieceBytes), "input_json_delta", "partial_json");
  }
  std::string stop = a.finish == "tool_calls" ? "tool_use"
                     : a.finish == "length"   ? "max_tokens"
                                              : "end_turn";
  out += event("message_delta", {{"type", "message_delta"},
                                 {"delta", {{"stop_reason", stop}, {"stop_sequence", nullptr}}},
                                 {"usage", {{"output_tokens", a.outputTokens}}}});
  return out + event("message_stop", {{"type", "message_stop"}});
}

std::string geminiStream(const FakeAnswer& a) {
  std::vector<json> parts;
  for (const std::string& r : a.reasoning)
    parts.push_back({{"text", r}, {"thought", true}});
  for (const std::string& t : a.text)
    parts.push_back({{"text", t}});
  for (const FakeToolCall& c : a.toolCalls) {
    parts.push_back({{"functionCall", {{"name", c.name}, {"args", json::parse(c.argumentsJson)}}},
                     {"thoughtSignature", "sig-" + c.id}});
  }
  if (parts.empty())
    parts.push_back({{"text", ""}});
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    json candidate = {{"content", {{"parts", json::array({parts[i]})}, {"role", "model"}}},
                      {"index", 0}};
    json response = {{"candidates", json::array({candidate})}, {"modelVersion", a.model}};
    if (i + 1 == parts.size()) {
      response["candidates"][0]["finishReason"] = a.finish == "length" ? "MAX_TOKENS" : "STOP";
      if (a.inputTokens > 0 || a.outputTokens > 0) {
        response["usageMetadata"] = {{"promptTokenCount", a.inputTokens},
                                     {"candidatesTokenCount", a.outputTokens},
                                     {"totalTokenCount", a.inputTokens + a.outputTokens}};
      }
    }
    out += "data: " + response.dump() + "\r\n\r\n"; // Gemini ends its lines in CRLF
  }
  return out;
}

struct FakeProviderServer::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<FakeReply> replies;
  std::vector<RecordedRequest> requests;
  bool clientGone = false;
  bool stopping = false;
};

FakeProviderServer::FakeProviderServer() : state_(std::make_shared<State>()) {
  // A client that goes away makes the next write fail; it must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  server_.Post(".*", [state = state_](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.path = req.path;
    if (!req.params.empty()) {
      std::string query;
      for (const auto& [k, v] : req.params)
        query += (query.empty() ? "?" : "&") + k + "=" + v;
      recorded.path += query;
    }
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      recorded.headers[lower] = value;
    }
    recorded.body = req.body;
    FakeReply reply;
    {
      std::lock_guard lock(state->mutex);
      state->requests.push_back(std::move(recorded));
      if (state->replies.empty()) {
        res.status = 500;
        res.set_content(R"({"error":{"message":"no scripted reply"}})", "application/json");
        return;
      }
      reply = std::move(state->replies.front());
      state->replies.pop_front();
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
      res.set_header(name, value);
    const bool streamed = reply.splitEvery > 0 || reply.disconnectAfter || reply.holdOpen;
    if (!streamed) {
      res.set_content(reply.body, reply.contentType);
      return;
    }
    auto sent = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        reply.contentType, [state, reply, sent](std::size_t, httplib::DataSink& sink) {
          if (*sent)
            return false;
          *sent = true;
          std::size_t limit =
              std::min(reply.body.size(), reply.disconnectAfter.value_or(reply.body.size()));
          std::size_t step = reply.splitEvery > 0 ? reply.splitEvery : limit;
          for (std::size_t at = 0; at < limit; at += step) {
            if (!sink.write(reply.body.data() + at, std::min(step, limit - at)))
              return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (reply.disconnectAfter)
            return false; // no closing chunk: the client sees the connection drop
          if (reply.holdOpen) {
            // SSE comments keep the stream alive; a write fails once the client has gone.
            for (int i = 0; i < 1000; ++i) {
              {
                std::lock_guard lock(state->mutex);
                if (state->stopping)
                  return false;
              }
              if (!sink.write(": keep-alive\n\n", 14)) {
                std::lock_guard lock(state->mutex);
                state->clientGone = true;
                state->cv.notify_all();
                return false;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
          }
          sink.done();
          return true;
        });
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("could not bind the fake provider");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running())
    std::this_thread::yield();
}

FakeProviderServer::~FakeProviderServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  server_.stop();
  if (thread_.joinable())
    thread_.join();
}

void FakeProviderServer::enqueue(FakeReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->replies.push_back(std::move(reply));
}

std::string FakeProviderServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> FakeProviderServer::requests() {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

bool FakeProviderServer::waitClientGone(std::chrono::seconds bound) {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, bound, [&] { return state_->clientGone; });
}

} // namespace wrendle::service::chat::providers::testing
