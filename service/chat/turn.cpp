#include "service/chat/turn.hpp"

#include <algorithm>
#include <array>

namespace wrendle::service::chat {
namespace {

using nlohmann::json;

constexpr size_t kMaxIdBytes = 200;
constexpr std::array kProviders = {"openai", "anthropic", "gemini",  "deepseek",
                                   "groq",   "xai",       "moonshot"};
constexpr std::array kLanguages = {"auto", "en", "it", "fr", "es", "de", "pt"};

template <size_t N> bool oneOf(const std::string& value, const std::array<const char*, N>& list) {
  return std::any_of(list.begin(), list.end(), [&](const char* v) { return value == v; });
}

Error bad(const std::string& what) {
  return Error::invalid(what);
}

// An id or null; absent counts as null.
Result<std::optional<std::string>> nullableId(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null())
    return std::optional<std::string>();
  if (!it->is_string() || it->get_ref<const std::string&>().empty() ||
      it->get_ref<const std::string&>().size() > kMaxIdBytes)
    return bad(std::string(key) + " must be an id or null");
  return std::optional<std::string>(it->get<std::string>());
}

Result<bool> flag(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null())
    return false;
  if (!it->is_boolean())
    return bad(std::string(key) + " must be true or false");
  return it->get<bool>();
}

Result<void> checkMessage(const json& m, size_t index) {
  const std::string at = "messages[" + std::to_string(index) + "]";
  if (!m.is_object())
    return bad(at + " must be a chat message");
  if (!m.contains("id") || !m["id"].is_string() || m["id"].get_ref<const std::string&>().empty() ||
      m["id"].get_ref<const std::string&>().size() > kMaxIdBytes)
    return bad(at + ".id must be an id");
  const std::string role = m.value("role", "");
  if (role != "user" && role != "assistant")
    return bad(at + ".role must be user or assistant");
  if (!m.contains("parts") || !m["parts"].is_array())
    return bad(at + ".parts must be a list");
  for (const auto& part : m["parts"])
    if (!part.is_object() || !part.contains("type") || !part["type"].is_string())
      return bad(at + ".parts holds a part without a type");
  return {};
}

Result<std::optional<ProviderConfig>> providerConfig(const json& body) {
  auto it = body.find("config");
  if (it == body.end() || it->is_null())
    return std::optional<ProviderConfig>();
  if (!it->is_object())
    return bad("config must be a provider configuration or null");
  ProviderConfig c;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    auto m = it->find(key);
    if (m == it->end() || !m->is_string())
      return std::nullopt;
    return m->get<std::string>();
  };
  c.provider = text("provider").value_or("");
  if (!oneOf(c.provider, kProviders))
    return bad("config.provider must be a known provider");
  c.model = text("model").value_or("");
  c.apiKey = text("apiKey").value_or("");
  if (c.apiKey.empty())
    return bad("config.apiKey must be the provider's key");
  c.reasoningEffort = text("reasoningEffort");
  return std::optional<ProviderConfig>(std::move(c));
}

} // namespace

Result<ChatTurn> ChatTurn::parse(std::string_view text) {
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return bad("The chat turn must be a JSON object");
  ChatTurn turn;
  auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array() || messages->empty())
    return bad("messages must be a non-empty list");
  if (messages->size() > kMaxTurnMessages)
    return bad("messages holds too many messages");
  for (size_t i = 0; i < messages->size(); ++i)
    if (auto ok = checkMessage((*messages)[i], i); !ok)
      return ok.error();
  turn.messages = std::move(*messages);

  const auto id = [&](const char* key, std::optional<std::string>& into) -> Result<void> {
    auto r = nullableId(body, key);
    if (!r)
      return r.error();
    into = std::move(*r);
    return {};
  };
  const auto yesNo = [&](const char* key, bool& into) -> Result<void> {
    auto r = flag(body, key);
    if (!r)
      return r.error();
    into = *r;
    return {};
  };
  for (const Result<void>& r : {id("projectId", turn.projectId), id("documentId", turn.documentId),
                                id("threadId", turn.threadId), yesNo("newThread", turn.newThread),
                                yesNo("useWrendleRouter", turn.useWrendleRouter),
                                yesNo("retryVariation", turn.retryVariation)})
    if (!r)
      return r.error();
  auto config = providerConfig(body);
  if (!config)
    return config.error();
  turn.config = std::move(*config);

  if (auto s = body.find("selectedText"); s != body.end() && !s->is_null()) {
    if (!s->is_string())
      return bad("selectedText must be text or null");
    turn.selectedText = s->get<std::string>();
  }
  if (auto l = body.find("language"); l != body.end() && !l->is_null()) {
    if (!l->is_string() || !oneOf(l->get<std::string>(), kLanguages))
      return bad("language must be auto or a language code");
    turn.language = l->get<std::string>();
  }
  return turn;
}

std::string messageText(const json& message) {
  std::string out;
  for (const auto& part : message.value("parts", json::array())) {
    if (part.value("type", "") != "text" || !part.contains("text") || !part["text"].is_string())
      continue;
    if (!out.empty())
      out += "\n\n";
    out += part["text"].get<std::string>();
  }
  return out;
}

std::string dumpJson(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace wrendle::service::chat
