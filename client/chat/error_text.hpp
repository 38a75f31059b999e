// How a failed turn's message is shown. A message that starts with `wrendle-chat-error:` and
// continues with a JSON object whose `code` is a string is a structured error, shown as a
// sentence (numbers digit-grouped in the reader's language by the page):
//
// | code                                     | sentence                                       |
// |------------------------------------------|------------------------------------------------|
// | tokens_per_minute, limit and requested   | "{provider} allows {0} tokens per minute on this |
// |                                          | key, and this request needed {1}. ..."           |
// | tokens_per_minute otherwise              | "{provider} refused the request: it was larger   |
// |                                          | than this key allows per minute for {model}."   |
// | context_window                           | "This request was longer than {model} can hold. |
// |                                          | Try a model with a larger context window."      |
// | any other                                | its `fallback` text                             |
//
// and its `detail`, when present, goes under "Technical detail". Any other message, the prefix
// without readable JSON included, is shown verbatim with its line breaks.
#pragma once

#include "client/i18n/message.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::client::chat {

inline constexpr std::string_view kChatErrorPrefix = "wrendle-chat-error:";

struct ChatErrorView {
  std::optional<i18n::Message> sentence; // a structured error's sentence
  std::optional<std::string> text;       // else the text to show: the message or the fallback
  std::optional<std::string> detail;     // the "Technical detail"
  bool operator==(const ChatErrorView&) const = default;
};
// {sentence: message reference or null, text: string or null, detail: string or null}
nlohmann::json toJson(const ChatErrorView& view);

ChatErrorView describeChatError(std::string_view message);

} // namespace wrendle::client::chat
