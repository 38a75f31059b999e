#include "client/chat/error_text.hpp"

#include <gtest/gtest.h>

namespace wrendle::client::chat {
namespace {

using nlohmann::json;

TEST(ChatErrorText, StructuredErrorsBecomeSentencesAndTheRestStaysVerbatim) {
  const auto sentence = [](i18n::Message m) { return std::optional<i18n::Message>(std::move(m)); };
  // clang-format off
  const i18n::Message perMinute = i18n::tr("{provider} allows {0, plural, other {#}} tokens per minute on this key, and this request needed {1, plural, other {#}}. The model is fine; the key's plan is the limit.")
      .with("provider", "OpenAI").with("0", 30000).with("1", 41250);
  const i18n::Message tooLarge = i18n::tr("{provider} refused the request: it was larger than this key allows per minute for {model}.")
      .with("provider", "Groq").with("model", "llama");
  const i18n::Message window = i18n::tr("This request was longer than {model} can hold. Try a model with a larger context window.")
      .with("model", "gpt-4o-mini");
  // clang-format on
  struct Row {
    const char* label;
    std::string message;
    ChatErrorView expected;
  };
  const std::vector<Row> rows = {
      {"tokens per minute with both figures",
       R"(wrendle-chat-error:{"code":"tokens_per_minute","provider":"OpenAI","limit":30000,"requested":41250,"detail":"429"})",
       {sentence(perMinute), std::nullopt, "429"}},
      {"tokens per minute without requested",
       R"(wrendle-chat-error:{"code":"tokens_per_minute","provider":"Groq","model":"llama","limit":6000})",
       {sentence(tooLarge), std::nullopt, std::nullopt}},
      {"context window",
       R"(wrendle-chat-error:{"code":"context_window","model":"gpt-4o-mini","fallback":"too long"})",
       {sentence(window), std::nullopt, std::nullopt}},
      {"another code shows its fallback",
       R"(wrendle-chat-error:{"code":"provider_down","fallback":"The provider is not answering.","detail":"502"})",
       {std::nullopt, "The provider is not answering.", "502"}},
      {"the prefix without JSON is verbatim",
       "wrendle-chat-error: not json",
       {std::nullopt, "wrendle-chat-error: not json", std::nullopt}},
      {"JSON without a text code is verbatim",
       R"(wrendle-chat-error:{"code":7})",
       {std::nullopt, R"(wrendle-chat-error:{"code":7})", std::nullopt}},
      {"any other message, line breaks kept",
       "Bad gateway\nupstream closed",
       {std::nullopt, "Bad gateway\nupstream closed", std::nullopt}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describeChatError(row.message), row.expected) << row.label;
  }
}

} // namespace
} // namespace wrendle::client::chat
