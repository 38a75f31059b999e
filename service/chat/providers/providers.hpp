// The author's own AI providers behind the neutral Model (../model.hpp).
//
//   ProviderEndpoints endpoints;                        // the providers' real addresses
//   std::unique_ptr<Model> model = makeProviderModel(config, endpoints);
//   Result<FinishReason> done = model->step(request, events);
//
// Three wire families, each spoken as its provider documents it, streaming:
//
// | provider codes                          | family                                        |
// |-----------------------------------------|-----------------------------------------------|
// | openai, deepseek, groq, xai, moonshot   | chat completions, `data:` chunks, [DONE]      |
// | anthropic                               | messages, `event:`/`data:` content blocks     |
// | gemini                                  | streamGenerateContent?alt=sse                 |
//
// A step is one blocking HTTPS request on the calling thread (libcurl); the call returns when
// the provider has finished, failed, or `events.cancelled()` became true (the request is then
// closed at once and the step answers Cancelled). Failures are `wrendle-chat-error:` texts
// (chat_errors.hpp); the key is sent only in the request's header and never appears in them.
// One Model serves the steps of one turn: keep it for the turn, so that what a provider wants
// back from earlier steps (Gemini's thought signatures) is at hand.
#pragma once

#include "service/chat/model.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace wrendle::service::chat::providers {

// Provider code → base URL, without a trailing slash. The defaults are the providers' own
// HTTPS addresses; the service's configuration (tests: local fake providers) may replace them,
// a request never does.
struct ProviderEndpoints {
  std::map<std::string, std::string> baseUrls = defaults();

  static std::map<std::string, std::string> defaults();
  // The base URL for `provider`, or empty when the code is not a catalogue provider.
  std::string baseUrl(std::string_view provider) const;
};

// The provider's display name ("OpenAI"), empty for an unknown code.
std::string_view providerDisplayName(std::string_view provider);
// The provider's default model, used when neither the request nor the config names one.
std::string_view providerDefaultModel(std::string_view provider);

// Never null. A model for an unknown provider code answers every step with a
// `wrendle-chat-error:` code `unknown_provider`.
std::unique_ptr<Model> makeProviderModel(const ProviderConfig& config,
                                         const ProviderEndpoints& endpoints);

} // namespace wrendle::service::chat::providers

namespace wrendle::service::chat {
using providers::makeProviderModel;
using providers::ProviderEndpoints;
} // namespace wrendle::service::chat
