// The failures of a provider step, as the chat stream reports them: a `wrendle-chat-error:`
// text (the prefix, then a JSON object {code, provider, model, limit, requested, fallback,
// detail}) that the client turns into a sentence. `provider` is the provider's display name
// ("OpenAI"), because the client's sentences start with it.
//
// | code                 | when                                                            |
// |----------------------|-----------------------------------------------------------------|
// | tokens_per_minute    | 429 (or Groq's 413) about tokens; limit/requested when named    |
// | requests_per_minute  | 429 about the number of requests, not their size                |
// | insufficient_quota   | the key's credit or quota is used up                            |
// | context_window       | the request is longer than the model holds                      |
// | invalid_key          | 401/403: the key is wrong, revoked or not allowed this model    |
// | provider_error       | any other error status                                          |
// | html_answer          | a web page instead of an API answer (a proxy, a captive portal) |
// | empty_answer         | a success answer without a body                                 |
// | bad_answer           | an answer that is not the provider's stream format              |
// | disconnected         | the stream ended before the provider said it was complete       |
// | offline / timeout    | the provider could not be reached / went silent                 |
//
// No text here ever holds the key: details pass through redactKey first.
#pragma once

#include "base/result.hpp"
#include "service/chat/providers/http_stream.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::service::chat::providers {

inline constexpr std::string_view kChatErrorPrefix = "wrendle-chat-error:";
// How much of a provider's own message travels as `detail`.
inline constexpr std::size_t kMaxDetailBytes = 600;

struct ChatErrorDetail {
  std::string code{};
  std::string provider{}; // display name
  std::string model{};
  std::optional<std::int64_t> limit{};
  std::optional<std::int64_t> requested{};
  std::string fallback{};
  std::string detail{}; // empty: absent
};

// The `wrendle-chat-error:` text of a detail.
std::string chatErrorText(const ChatErrorDetail& detail);

// Who is being called, for the texts.
struct CallSite {
  std::string providerName; // "OpenAI"
  std::string model;
  std::string apiKey; // only to take it out of texts
};

// `text` with every occurrence of the key, and every masked rendering of a key a provider may
// echo ("sk-...****abcd"), replaced by "[redacted]"; cut to kMaxDetailBytes on a UTF-8 boundary.
std::string redactKey(std::string_view text, std::string_view apiKey);

// An error status, a page, or a JSON error object answered instead of a stream (the three
// families answer errors alike: {"error": {"message", "type"|"code"|"status", ...}}).
Error errorFromAnswer(const CallSite& site, const HttpAnswer& answer);
// An error object sent inside a stream (a `data:` {"error": ...} or Anthropic's `error` event).
Error errorFromStreamObject(const CallSite& site, const nlohmann::json& object);

// A transport failure (offline, timeout, cut off) or a broken stream, as a chat error. A
// Cancelled error passes through unchanged.
Error errorFromTransport(const CallSite& site, const Error& transport);
Error badAnswer(const CallSite& site, std::string_view why);
Error disconnected(const CallSite& site, std::string_view why);
Error emptyAnswer(const CallSite& site);

} // namespace wrendle::service::chat::providers
