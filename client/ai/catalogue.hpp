// The AI providers the author can bring a key for, as data: providers in the order the settings
// list them (the first model of each is its default), the research providers, the reasoning
// efforts and the context levels. Provider names and model labels are product names and stay as
// they are in every language; the effort and level texts are interface messages.
//
// | provider    | name              | models (first = default)                               |
// |-------------|-------------------|--------------------------------------------------------|
// | `openai`    | "OpenAI"          | gpt-5.4-nano … gpt-5.6-sol (8)                         |
// | `anthropic` | "Anthropic"       | claude-sonnet-4-6 … claude-fable-5 (5)                 |
// | `gemini`    | "Google Gemini"   | gemini-2.5-flash … gemini-3.5-flash (7)                |
// | `deepseek`  | "DeepSeek"        | deepseek-v4-flash, deepseek-v4-pro                     |
// | `groq`      | "Groq (Llama)"    | llama-3.1-8b-instant … openai/gpt-oss-120b (4)         |
// | `xai`       | "xAI (Grok)"      | grok-4.5, grok-4.3, grok-build-0.1                     |
// | `moonshot`  | "Moonshot (Kimi)" | kimi-k3, kimi-k2.6, kimi-k2.7-code                     |
//
// Research providers: tavily, brave, exa, perplexity (a Perplexity key can be kept, but the
// service's source search serves only the first three). `none` means no research provider.
//
// Reasoning effort is offered only for `openai` models whose code starts with "gpt-5" or is "o"
// followed by a digit.
#pragma once

#include "client/i18n/message.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace wrendle::client::ai {

struct ModelInfo {
  std::string_view code;
  std::string_view label;
};

struct ProviderInfo {
  std::string_view code;
  std::string_view name;
  std::span<const ModelInfo> models; // never empty; the first is the default
};

struct ResearchProviderInfo {
  std::string_view code;
  std::string_view name;
};

// A value the author picks from a short list, with its label and description.
struct Choice {
  std::string_view value;
  i18n::Message label;
  i18n::Message description;
};

inline constexpr std::string_view kDefaultProvider = "gemini";
inline constexpr std::string_view kNoResearch = "none";
inline constexpr std::string_view kDefaultEffort = "default";
inline constexpr std::string_view kDefaultContextLevel = "medium";

std::span<const ProviderInfo> providers();
std::span<const ResearchProviderInfo> researchProviders();
std::span<const Choice> reasoningEfforts();
std::span<const Choice> contextLevels();

const ProviderInfo* findProvider(std::string_view code);
bool isProvider(std::string_view code);
bool isResearchProvider(std::string_view code); // a catalogue code, not `none`
bool isActiveResearch(std::string_view code);   // `none` or a research provider
bool isReasoningEffort(std::string_view value);
bool isContextLevel(std::string_view value);
// Whether `model` is one of the provider's catalogue models.
bool isModelOf(std::string_view provider, std::string_view model);
// Whether the reasoning effort is offered for this provider's model.
bool offersReasoning(std::string_view provider, std::string_view model);

} // namespace wrendle::client::ai
