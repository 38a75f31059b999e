#include "service/chat/providers/chat_errors.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

namespace wrendle::service::chat::providers {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// "30,000" → 30000; nothing when the text holds no digits or too many.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t v = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ',' || c == '_')
      continue;
    if (c < '0' || c > '9' || ++digits > 15)
      return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return digits > 0 ? std::optional(v) : std::nullopt;
}

// The first capture of `re` in `text` as a number, for each pattern in turn.
std::optional<std::int64_t>
firstNumber(const std::string& text, std::initializer_list<const char*> patterns, int group = 1) {
  for (const char* pattern : patterns) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex(pattern, std::regex::icase)))
      if (auto v = number(m[group].str()))
        return v;
  }
  return std::nullopt;
}

// What the three families' error objects say: {"error": {"message", "type"|"code"|"status"}}
// (Anthropic wraps it once more in {"type": "error", "error": {...}}; Gemini's `code` is the HTTP
// status and its `status` a word such as RESOURCE_EXHAUSTED).
struct ProviderSays {
  std::string message;
  std::string kind;                       // type, code and status words joined, lower case
  std::optional<std::int64_t> quotaLimit; // Gemini: the token quota that was hit
};

ProviderSays readErrorObject(const json& body) {
  ProviderSays says;
  const json* error = &body;
  if (body.is_object() && body.contains("error") && body["error"].is_object())
    error = &body["error"];
  if (!error->is_object())
    return says;
  if (auto it = error->find("message"); it != error->end() && it->is_string())
    says.message = it->get<std::string>();
  for (const char* key : {"type", "code", "status"}) {
    if (auto it = error->find(key); it != error->end() && it->is_string())
      says.kind += lower(it->get<std::string>()) + " ";
  }
  if (auto details = error->find("details"); details != error->end() && details->is_array()) {
    for (const json& d : *details) {
      const json* violations =
          d.is_object() && d.contains("violations") ? &d["violations"] : nullptr;
      if (!violations || !violations->is_array())
        continue;
      for (const json& v : *violations) {
        if (!v.is_object())
          continue;
        std::string id = lower(v.value("quotaId", "") + " " + v.value("quotaMetric", ""));
        const json& value = v.contains("quotaValue") ? v["quotaValue"] : json();
        std::optional<std::int64_t> n;
        if (value.is_string())
          n = number(value.get<std::string>());
        else if (value.is_number_integer())
          n = value.get<std::int64_t>();
        if (n && contains(id, "token"))
          says.quotaLimit = n;
      }
    }
  }
  return says;
}

ChatErrorDetail base(const CallSite& site, std::string code) {
  ChatErrorDetail d;
  d.code = std::move(code);
  d.provider = site.providerName;
  d.model = site.model;
  return d;
}

Error make(ErrorKind kind, int status, const ChatErrorDetail& d) {
  return Error{kind, chatErrorText(d), status};
}

std::string statusWords(long status) {
  return "HTTP " + std::to_string(status);
}

bool isContextWindow(const std::string& kind, const std::string& text) {
  if (contains(kind, "context_length_exceeded"))
    return true;
  for (const char* marker :
       {"maximum context length", "context length", "context window", "prompt is too long",
        "input token count", "exceeds the maximum number of tokens", "too many input tokens"}) {
    if (contains(text, marker))
      return true;
  }
  return false;
}

Error contextWindow(const CallSite& site, long status, const ProviderSays& says) {
  ChatErrorDetail d = base(site, "context_window");
  // OpenAI, DeepSeek, Moonshot: "maximum context length is 128000 tokens. However, your messages
  // resulted in 130211 tokens"; Anthropic: "prompt is too long: 210000 tokens > 200000 maximum";
  // Gemini: "The input token count (1200000) exceeds the maximum number of tokens allowed
  // (1048576)".
  d.limit = firstNumber(says.message, {R"(maximum context length is ([0-9][0-9,]*))",
                                       R"(tokens\s*>\s*([0-9][0-9,]*)\s*maximum)",
                                       R"(maximum number of tokens allowed \(([0-9][0-9,]*)\))"});
  d.requested = firstNumber(says.message, {R"(resulted in ([0-9][0-9,]*) tokens)",
                                           R"(you requested ([0-9][0-9,]*) tokens)",
                                           R"(too long:\s*([0-9][0-9,]*) tokens)",
                                           R"(input token count \(([0-9][0-9,]*)\))"});
  d.fallback = "This request was longer than " + site.model +
               " can hold. Try a model with a larger context window.";
  d.detail = redactKey(says.message, site.apiKey);
  return make(ErrorKind::Http, static_cast<int>(status), d);
}

Error rateLimit(const CallSite& site, long status, const ProviderSays& says,
                const HttpAnswer* answer) {
  const std::string text = lower(says.message);
  const bool tokens =
      contains(text, "token") || contains(text, "tpm") || says.quotaLimit.has_value();
  ChatErrorDetail d;
  if (!tokens && (contains(says.kind, "insufficient_quota") || contains(text, "billing") ||
                  contains(text, "credit"))) {
    d = base(site, "insufficient_quota");
    d.fallback = site.providerName +
                 " refused the request: the key has no credit or quota left. Check the plan and "
                 "billing in the provider's dashboard.";
  } else if (!tokens &&
             (contains(text, "requests per") || contains(text, "rpm") || contains(text, "rpd"))) {
    d = base(site, "requests_per_minute");
    d.fallback = site.providerName +
                 " is receiving more requests on this key than its plan allows. Wait a minute and "
                 "try again.";
  } else {
    d = base(site, "tokens_per_minute");
    // OpenAI and Groq: "... on tokens per min (TPM): Limit 30000, Used 29000, Requested 1500";
    // Anthropic: "... the rate limit for your organization of 30,000 input tokens per minute";
    // Gemini: a QuotaFailure detail whose quotaValue is the limit.
    d.limit =
        firstNumber(says.message, {R"(\blimit:?\s*([0-9][0-9,]*))",
                                   R"(of ([0-9][0-9,]*) (?:input |output )?tokens per minute)"});
    if (!d.limit)
      d.limit = says.quotaLimit;
    if (!d.limit && answer) {
      for (const char* header :
           {"x-ratelimit-limit-tokens", "anthropic-ratelimit-input-tokens-limit",
            "anthropic-ratelimit-tokens-limit"}) {
        if (auto v = number(answer->header(header))) {
          d.limit = v;
          break;
        }
      }
    }
    d.requested = firstNumber(says.message, {R"(\brequested:?\s*([0-9][0-9,]*))"});
    d.fallback = site.providerName +
                 " refused the request: it was larger than this key allows per minute for " +
                 site.model + ".";
  }
  d.detail = redactKey(says.message.empty() ? statusWords(status) : says.message, site.apiKey);
  return make(ErrorKind::Http, static_cast<int>(status), d);
}

Error classifySays(const CallSite& site, long status, const ProviderSays& says,
                   const HttpAnswer* answer) {
  const std::string text = lower(says.message);
  const bool tokensPerMinute = contains(text, "tokens per min") || contains(text, "(tpm)");
  if ((status == 400 || status == 413 || status == 0) && !tokensPerMinute &&
      isContextWindow(says.kind, text))
    return contextWindow(site, status, says);
  if (status == 429 || contains(says.kind, "rate_limit") ||
      contains(says.kind, "resource_exhausted") || (status == 413 && tokensPerMinute))
    return rateLimit(site, status, says, answer);
  ChatErrorDetail d;
  if (status == 401 || status == 403 || contains(says.kind, "authentication") ||
      contains(says.kind, "permission")) {
    d = base(site, "invalid_key");
    d.fallback =
        site.providerName + " did not accept the API key. Check the key in the AI settings.";
  } else if (status == 402) {
    d = base(site, "insufficient_quota");
    d.fallback = site.providerName +
                 " refused the request: the key has no credit or quota left. Check the plan and "
                 "billing in the provider's dashboard.";
  } else {
    d = base(site, "provider_error");
    d.fallback = status > 0 ? site.providerName + " could not answer this request (" +
                                  statusWords(status) + "). Try again in a moment."
                            : site.providerName +
                                  " stopped the answer with an error. Try again in a moment.";
  }
  std::string detail = says.message.empty() ? statusWords(status) : says.message;
  d.detail = redactKey(detail, site.apiKey);
  return make(ErrorKind::Http, static_cast<int>(status), d);
}

bool looksLikeHtml(const HttpAnswer& answer) {
  if (contains(lower(answer.contentType), "html"))
    return true;
  std::string_view body = text::trimJs(answer.keptBody);
  return !body.empty() && body.front() == '<';
}

} // namespace

std::string chatErrorText(const ChatErrorDetail& d) {
  ordered_json j;
  j["code"] = d.code;
  j["provider"] = d.provider;
  j["model"] = d.model;
  if (d.limit)
    j["limit"] = *d.limit;
  if (d.requested)
    j["requested"] = *d.requested;
  j["fallback"] = d.fallback;
  if (!d.detail.empty())
    j["detail"] = d.detail;
  return std::string(kChatErrorPrefix) + dumpJson(j);
}

std::string redactKey(std::string_view text, std::string_view apiKey) {
  std::string out = text::toValidUtf8(text);
  if (!apiKey.empty()) {
    for (std::size_t at = out.find(apiKey); at != std::string::npos; at = out.find(apiKey, at))
      out.replace(at, apiKey.size(), "[redacted]");
  }
  // Masked echoes of a key ("sk-proj-abc***********wxyz", "AIza...wxyz"): the whole word goes.
  std::string result;
  std::size_t i = 0;
  while (i < out.size()) {
    std::size_t end = out.find_first_of(" \t\n\"'`,;()", i);
    if (end == std::string::npos)
      end = out.size();
    std::string_view word(out.data() + i, end - i);
    bool masked = contains(word, "***") || contains(word, "...") || contains(word, "\u2026");
    result += masked && word.size() > 6 ? std::string_view("[redacted]") : word;
    if (end < out.size())
      result += out[end];
    i = end + 1;
  }
  if (result.size() > kMaxDetailBytes) {
    std::size_t cut = kMaxDetailBytes;
    while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xC0) == 0x80)
      --cut;
    result.resize(cut);
    result += "\u2026";
  }
  return result;
}

Error errorFromAnswer(const CallSite& site, const HttpAnswer& answer) {
  const long status = answer.status;
  if (looksLikeHtml(answer)) {
    ChatErrorDetail d = base(site, "html_answer");
    d.fallback = site.providerName + " answered with a web page instead of a model answer (" +
                 statusWords(status) + "). A proxy or network filter may be in the way.";
    d.detail = statusWords(status) + ", " +
               (answer.contentType.empty() ? "no content type" : answer.contentType);
    return make(ErrorKind::Http, static_cast<int>(status), d);
  }
  ProviderSays says;
  bool errorObject = false;
  if (Result<json> body = parseJson(answer.keptBody); body.ok()) {
    // Gemini's streaming endpoint may wrap the error in a list.
    const json& error = body->is_array() && !body->empty() ? (*body)[0] : *body;
    errorObject = error.is_object() && error.contains("error");
    says = readErrorObject(error);
  } else if (!text::trimJs(answer.keptBody).empty()) {
    says.message = std::string(text::trimJs(answer.keptBody).substr(0, 300));
  }
  if (status >= 200 && status < 300) {
    if (answer.keptBody.empty())
      return emptyAnswer(site);
    if (!errorObject)
      return badAnswer(site, "not an event stream");
  }
  return classifySays(site, status, says, &answer);
}

Error errorFromStreamObject(const CallSite& site, const nlohmann::json& object) {
  ProviderSays says = readErrorObject(object);
  long status = 0;
  const json* error = object.contains("error") ? &object["error"] : &object;
  if (error->is_object() && error->contains("code") && (*error)["code"].is_number_integer())
    status = (*error)["code"].get<long>();
  if (contains(says.kind, "overloaded"))
    status = status ? status : 529;
  return classifySays(site, status, says, nullptr);
}

Error errorFromTransport(const CallSite& site, const Error& transport) {
  ChatErrorDetail d;
  switch (transport.kind) {
  case ErrorKind::Cancelled:
    return transport;
  case ErrorKind::Offline:
    d = base(site, "offline");
    d.fallback = "Wrendle could not reach " + site.providerName +
                 ". Check the network connection and try again.";
    break;
  case ErrorKind::Timeout:
    d = base(site, "timeout");
    d.fallback = site.providerName + " stopped answering. Try again in a moment.";
    break;
  case ErrorKind::Tls:
    d = base(site, "offline");
    d.fallback = "Wrendle could not open a secure connection to " + site.providerName + ".";
    break;
  case ErrorKind::Http:
    return disconnected(site, transport.message);
  default:
    d = base(site, "provider_error");
    d.fallback = site.providerName + " could not be called. Try again in a moment.";
    break;
  }
  d.detail = redactKey(transport.message, site.apiKey);
  return make(transport.kind, 0, d);
}

Error badAnswer(const CallSite& site, std::string_view why) {
  ChatErrorDetail d = base(site, "bad_answer");
  d.fallback = site.providerName + " sent an answer Wrendle could not read. Try again in a moment.";
  d.detail = redactKey(why, site.apiKey);
  return make(ErrorKind::Invalid, 0, d);
}

Error disconnected(const CallSite& site, std::string_view why) {
  ChatErrorDetail d = base(site, "disconnected");
  d.fallback = "The connection to " + site.providerName +
               " was lost before the answer was complete. Try again.";
  d.detail = redactKey(why, site.apiKey);
  return make(ErrorKind::Offline, 0, d);
}

Error emptyAnswer(const CallSite& site) {
  ChatErrorDetail d = base(site, "empty_answer");
  d.fallback = site.providerName + " sent an empty answer. Try again in a moment.";
  return make(ErrorKind::Invalid, 0, d);
}

} // namespace wrendle::service::chat::providers
