#include "client/chat/error_text.hpp"

#include "base/json.hpp"

namespace wrendle::client::chat {

using nlohmann::json;

json toJson(const ChatErrorView& view) {
  return {{"sentence", view.sentence ? view.sentence->toJson() : json()},
          {"text", view.text ? json(*view.text) : json()},
          {"detail", view.detail ? json(*view.detail) : json()}};
}

namespace {
std::string textMember(const json& detail, const char* name) {
  const auto at = detail.find(name);
  return at != detail.end() && at->is_string() ? at->get<std::string>() : std::string();
}
} // namespace

ChatErrorView describeChatError(std::string_view message) {
  ChatErrorView view;
  view.text = std::string(message);
  if (!message.starts_with(kChatErrorPrefix)) {
    return view;
  }
  Result<json> parsed = parseJson(message.substr(kChatErrorPrefix.size()));
  if (!parsed.ok() || !parsed->is_object() || !(*parsed)["code"].is_string()) {
    return view;
  }
  const json& detail = *parsed;
  const std::string code = detail["code"].get<std::string>();
  const std::string provider = textMember(detail, "provider");
  const std::string model = textMember(detail, "model");
  const bool counted = detail.contains("limit") && detail["limit"].is_number() &&
                       detail.contains("requested") && detail["requested"].is_number();
  // clang-format off
  if (code == "tokens_per_minute" && counted) {
    // A plural with only `other` is how a catalog text formats a number for the reader.
    view.sentence = i18n::tr("{provider} allows {0, plural, other {#}} tokens per minute on this key, and this request needed {1, plural, other {#}}. The model is fine; the key's plan is the limit.")
                        .with("provider", provider).with("0", detail["limit"]).with("1", detail["requested"]);
  } else if (code == "tokens_per_minute") {
    view.sentence = i18n::tr("{provider} refused the request: it was larger than this key allows per minute for {model}.")
                        .with("provider", provider).with("model", model);
  } else if (code == "context_window") {
    view.sentence = i18n::tr("This request was longer than {model} can hold. Try a model with a larger context window.")
                        .with("model", model);
  }
  // clang-format on
  if (view.sentence) {
    view.text.reset();
  } else if (std::string fallback = textMember(detail, "fallback"); !fallback.empty()) {
    view.text = std::move(fallback);
  }
  if (detail.contains("detail") && detail["detail"].is_string()) {
    view.detail = detail["detail"].get<std::string>();
  }
  return view;
}

} // namespace wrendle::client::chat
