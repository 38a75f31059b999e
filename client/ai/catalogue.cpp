#include "client/ai/catalogue.hpp"

#include <algorithm>
#include <array>

namespace wrendle::client::ai {

using i18n::tr;

namespace {

constexpr std::array<ModelInfo, 8> kOpenAi = {{
    {"gpt-5.4-nano", "GPT-5.4 Nano"},
    {"gpt-5.4-mini", "GPT-5.4 Mini"},
    {"gpt-5.4", "GPT-5.4"},
    {"gpt-5.4-pro", "GPT-5.4 Pro"},
    {"gpt-5.5", "GPT-5.5"},
    {"gpt-5.6-luna", "GPT-5.6 Luna"},
    {"gpt-5.6-terra", "GPT-5.6 Terra"},
    {"gpt-5.6-sol", "GPT-5.6 Sol"},
}};
constexpr std::array<ModelInfo, 5> kAnthropic = {{
    {"claude-sonnet-4-6", "Claude Sonnet 4.6"},
    {"claude-opus-4-8", "Claude Opus 4.8"},
    {"claude-opus-5", "Claude Opus 5"},
    {"claude-haiku-4-5", "Claude Haiku 4.5"},
    {"claude-fable-5", "Claude Fable 5"},
}};
constexpr std::array<ModelInfo, 7> kGemini = {{
    {"gemini-2.5-flash", "Gemini 2.5 Flash (free tier)"},
    {"gemini-2.5-flash-lite", "Gemini 2.5 Flash-Lite"},
    {"gemini-2.5-pro", "Gemini 2.5 Pro"},
    {"gemini-3.1-flash-lite", "Gemini 3.1 Flash-Lite"},
    {"gemini-3-flash-preview", "Gemini 3 Flash Preview"},
    {"gemini-3.1-pro-preview", "Gemini 3.1 Pro Preview"},
    {"gemini-3.5-flash", "Gemini 3.5 Flash"},
}};
constexpr std::array<ModelInfo, 2> kDeepSeek = {{
    {"deepseek-v4-flash", "DeepSeek V4 Flash"},
    {"deepseek-v4-pro", "DeepSeek V4 Pro"},
}};
constexpr std::array<ModelInfo, 4> kGroq = {{
    {"llama-3.1-8b-instant", "Llama 3.1 8B Instant"},
    {"llama-3.3-70b-versatile", "Llama 3.3 70B Versatile"},
    {"openai/gpt-oss-20b", "GPT OSS 20B"},
    {"openai/gpt-oss-120b", "GPT OSS 120B"},
}};
constexpr std::array<ModelInfo, 3> kXai = {{
    {"grok-4.5", "Grok 4.5"},
    {"grok-4.3", "Grok 4.3"},
    {"grok-build-0.1", "Grok Build 0.1"},
}};
constexpr std::array<ModelInfo, 3> kMoonshot = {{
    {"kimi-k3", "Kimi K3"},
    {"kimi-k2.6", "Kimi K2.6"},
    {"kimi-k2.7-code", "Kimi K2.7 Code"},
}};

constexpr std::array<ProviderInfo, 7> kProviders = {{
    {"openai", "OpenAI", kOpenAi},
    {"anthropic", "Anthropic", kAnthropic},
    {"gemini", "Google Gemini", kGemini},
    {"deepseek", "DeepSeek", kDeepSeek},
    {"groq", "Groq (Llama)", kGroq},
    {"xai", "xAI (Grok)", kXai},
    {"moonshot", "Moonshot (Kimi)", kMoonshot},
}};

constexpr std::array<ResearchProviderInfo, 4> kResearchProviders = {{
    {"tavily", "Tavily"},
    {"brave", "Brave Search"},
    {"exa", "Exa"},
    {"perplexity", "Perplexity"},
}};

template <typename Range> bool hasValue(const Range& range, std::string_view value) {
  return std::any_of(range.begin(), range.end(),
                     [value](const auto& entry) { return entry.value == value; });
}

} // namespace

std::span<const ProviderInfo> providers() {
  return kProviders;
}

std::span<const ResearchProviderInfo> researchProviders() {
  return kResearchProviders;
}

std::span<const Choice> reasoningEfforts() {
  static const std::array<Choice, 5> kEfforts = {{
      {"default", tr("Default"),
       tr("Let OpenAI choose the default reasoning behavior for this model.")},
      {"minimal", tr("Minimal"),
       tr("Fastest reasoning pass. Useful for quick comparisons and light prompts.")},
      {"low", tr("Low"), tr("Small reasoning budget for practical editorial checks.")},
      {"medium", tr("Medium"),
       tr("Balanced reasoning. Usually slower and more expensive than low.")},
      {"high", tr("High"),
       tr("Deepest pass in this UI. Use when quality matters more than latency.")},
  }};
  return kEfforts;
}

std::span<const Choice> contextLevels() {
  static const std::array<Choice, 3> kLevels = {{
      {"low", tr("Low"),
       tr("Fast and focused. Uses the current text, brief, and only the nearest project memory.")},
      {"medium", tr("Medium"),
       tr("Balanced. Uses saved project cards, sources, notes, and recent conversation.")},
      {"high", tr("High"),
       tr("Deeper and slower. Uses broader memory and longer reading context when useful.")},
  }};
  return kLevels;
}

const ProviderInfo* findProvider(std::string_view code) {
  auto found = std::find_if(kProviders.begin(), kProviders.end(),
                            [code](const ProviderInfo& p) { return p.code == code; });
  return found == kProviders.end() ? nullptr : &*found;
}

bool isProvider(std::string_view code) {
  return findProvider(code) != nullptr;
}

bool isActiveResearch(std::string_view code) {
  return code == kNoResearch || isResearchProvider(code);
}

bool isResearchProvider(std::string_view code) {
  return std::any_of(kResearchProviders.begin(), kResearchProviders.end(),
                     [code](const ResearchProviderInfo& p) { return p.code == code; });
}

bool isReasoningEffort(std::string_view value) {
  return hasValue(reasoningEfforts(), value);
}

bool isContextLevel(std::string_view value) {
  return hasValue(contextLevels(), value);
}

bool isModelOf(std::string_view provider, std::string_view model) {
  const ProviderInfo* info = findProvider(provider);
  return info != nullptr && std::any_of(info->models.begin(), info->models.end(),
                                        [model](const ModelInfo& m) { return m.code == model; });
}

bool offersReasoning(std::string_view provider, std::string_view model) {
  if (provider != "openai") {
    return false;
  }
  const bool oSeries = model.size() >= 2 && model[0] == 'o' && model[1] >= '0' && model[1] <= '9';
  return model.starts_with("gpt-5") || oSeries;
}

} // namespace wrendle::client::ai
