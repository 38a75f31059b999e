#include "service/chat/providers/providers.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "service/chat/providers/wire.hpp"

#include <array>
#include <exception>

namespace wrendle::service::chat::providers {

namespace {

enum class Family { OpenAiChat, AnthropicMessages, GeminiGenerate };

struct CatalogueEntry {
  std::string_view code;
  std::string_view name;
  std::string_view defaultModel;
  std::string_view baseUrl;
  Family family;
};

// The catalogue's providers, their wire family and their public API addresses.
constexpr std::array<CatalogueEntry, 7> kCatalogue{{
    {"openai", "OpenAI", "gpt-5.4-nano", "https://api.openai.com/v1", Family::OpenAiChat},
    {"anthropic", "Anthropic", "claude-sonnet-4-6", "https://api.anthropic.com",
     Family::AnthropicMessages},
    {"gemini", "Google Gemini", "gemini-2.5-flash",
     "https://generativelanguage.googleapis.com/v1beta", Family::GeminiGenerate},
    {"deepseek", "DeepSeek", "deepseek-v4-flash", "https://api.deepseek.com", Family::OpenAiChat},
    {"groq", "Groq", "llama-3.1-8b-instant", "https://api.groq.com/openai/v1", Family::OpenAiChat},
    {"xai", "xAI", "grok-4.5", "https://api.x.ai/v1", Family::OpenAiChat},
    {"moonshot", "Moonshot", "kimi-k3", "https://api.moonshot.ai/v1", Family::OpenAiChat},
}};

const CatalogueEntry* find(std::string_view code) {
  for (const CatalogueEntry& e : kCatalogue) {
    if (e.code == code)
      return &e;
  }
  return nullptr;
}

std::unique_ptr<WireFamily> makeFamily(Family family) {
  switch (family) {
  case Family::OpenAiChat:
    return makeOpenAiChatFamily();
  case Family::AnthropicMessages:
    return makeAnthropicMessagesFamily();
  case Family::GeminiGenerate:
    return makeGeminiGenerateFamily();
  }
  return nullptr;
}

// Feeds the answer body through the SSE decoder into the family's stream. Keeps the first
// bytes, so that an answer that turns out not to be a stream can still be read as an error.
class StepSink final : public StreamSink {
public:
  StepSink(WireStream& stream, ModelEvents& events, const CallSite& site)
      : stream_(stream), events_(events), site_(site) {}

  bool wantsStream(long status, std::string_view contentType) override {
    std::string type(contentType);
    for (char& c : type)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    streaming_ = status >= 200 && status < 300 && type.find("html") == std::string::npos;
    return streaming_;
  }

  bool onBody(std::string_view bytes) override {
    bytes_ += bytes.size();
    if (head_.size() < kMaxKeptBodyBytes)
      head_.append(bytes.substr(0, kMaxKeptBodyBytes - head_.size()));
    Result<void> fed = decoder_.feed(bytes, [this](const SseEvent& e) { return handle(e); });
    if (!fed) {
      failure_ = fed.error();
      return false;
    }
    return !events_.cancelled();
  }

  bool cancelled() const override { return events_.cancelled(); }

  bool streaming() const { return streaming_; }
  std::size_t bytes() const { return bytes_; }
  const std::string& head() const { return head_; }
  std::size_t events() const { return decoder_.eventsDispatched(); }
  const std::optional<Error>& failure() const { return failure_; }

private:
  Result<void> handle(const SseEvent& event) {
    try {
      return stream_.onEvent(event, events_);
    } catch (const std::exception&) { // a member of an unexpected type
      return fail(Error::invalid("an event does not have the provider's form"));
    }
  }

  WireStream& stream_;
  ModelEvents& events_;
  const CallSite& site_;
  SseDecoder decoder_;
  bool streaming_ = false;
  std::size_t bytes_ = 0;
  std::string head_;
  std::optional<Error> failure_;
};

bool isChatError(const Error& e) {
  return std::string_view(e.message).starts_with(kChatErrorPrefix);
}

class StreamingModel final : public Model {
public:
  StreamingModel(ProviderConfig config, const CatalogueEntry& entry, std::string baseUrl)
      : config_(std::move(config)), entry_(entry), baseUrl_(std::move(baseUrl)),
        family_(makeFamily(entry.family)) {
    while (!baseUrl_.empty() && baseUrl_.back() == '/')
      baseUrl_.pop_back();
  }

  Result<FinishReason> step(const ModelRequest& request, ModelEvents& events) override {
    StepTarget target;
    target.provider = config_.provider;
    target.baseUrl = baseUrl_;
    target.model = !request.model.empty()   ? request.model
                   : !config_.model.empty() ? config_.model
                                            : std::string(entry_.defaultModel);
    target.apiKey = std::string(text::trimJs(config_.apiKey));
    std::optional<std::string> effort =
        request.reasoningEffort ? request.reasoningEffort : config_.reasoningEffort;
    if (effort && *effort != "default" && !effort->empty())
      target.reasoningEffort = effort;
    const CallSite site{std::string(entry_.name), target.model, target.apiKey};

    if (target.apiKey.empty()) { // refused here: a request without a key only costs a round trip
      ChatErrorDetail d{.code = "invalid_key", .provider = site.providerName, .model = site.model};
      d.fallback = site.providerName + " needs an API key. Add one in the AI settings.";
      return fail(Error::refused(chatErrorText(d)));
    }
    Result<HttpPost> post = family_->buildRequest(request, target);
    if (!post)
      return fail(badRequest(site, post.error().message));
    if (events.cancelled())
      return fail(Error::cancelled());

    std::unique_ptr<WireStream> stream = family_->newStream(site);
    StepSink sink(*stream, events, site);
    Result<HttpAnswer> answer = postStreaming(*post, sink);
    if (events.cancelled())
      return fail(Error::cancelled());
    if (sink.failure())
      return fail(asChatError(site, *sink.failure()));
    if (!answer)
      return fail(errorFromTransport(site, answer.error()));
    if (!sink.streaming())
      return fail(errorFromAnswer(site, *answer));
    if (sink.bytes() == 0)
      return fail(emptyAnswer(site));
    if (sink.events() == 0) {
      // No event at all: a JSON error with a success status, or something else entirely.
      HttpAnswer kept = *answer;
      kept.keptBody = sink.head();
      return fail(errorFromAnswer(site, kept));
    }
    Result<FinishReason> finished = stream->end(events);
    if (!finished)
      return fail(asChatError(site, finished.error()));
    return finished;
  }

private:
  static Error asChatError(const CallSite& site, const Error& e) {
    return isChatError(e) ? e : badAnswer(site, e.message);
  }

  static Error badRequest(const CallSite& site, std::string_view why) {
    ChatErrorDetail d;
    d.code = "invalid_request";
    d.provider = site.providerName;
    d.model = site.model;
    d.fallback =
        "Wrendle could not build a request for " + site.providerName + ": " + std::string(why);
    return Error::invalid(chatErrorText(d));
  }

  ProviderConfig config_;
  const CatalogueEntry& entry_;
  std::string baseUrl_;
  std::unique_ptr<WireFamily> family_;
};

class UnknownProviderModel final : public Model {
public:
  explicit UnknownProviderModel(std::string provider) : provider_(std::move(provider)) {}

  Result<FinishReason> step(const ModelRequest& request, ModelEvents&) override {
    ChatErrorDetail d;
    d.code = "unknown_provider";
    d.provider = provider_;
    d.model = request.model;
    d.fallback = "Wrendle does not know the AI provider \"" + provider_ +
                 "\". Choose another provider in the AI settings.";
    return fail(Error::invalid(chatErrorText(d)));
  }

private:
  std::string provider_;
};

} // namespace

std::map<std::string, std::string> ProviderEndpoints::defaults() {
  std::map<std::string, std::string> urls;
  for (const CatalogueEntry& e : kCatalogue)
    urls.emplace(e.code, e.baseUrl);
  return urls;
}

std::string ProviderEndpoints::baseUrl(std::string_view provider) const {
  if (!find(provider))
    return {};
  auto it = baseUrls.find(std::string(provider));
  return it != baseUrls.end() ? it->second : std::string(find(provider)->baseUrl);
}

std::string_view providerDisplayName(std::string_view provider) {
  const CatalogueEntry* e = find(provider);
  return e ? e->name : std::string_view{};
}

std::string_view providerDefaultModel(std::string_view provider) {
  const CatalogueEntry* e = find(provider);
  return e ? e->defaultModel : std::string_view{};
}

std::unique_ptr<Model> makeProviderModel(const ProviderConfig& config,
                                         const ProviderEndpoints& endpoints) {
  const CatalogueEntry* entry = find(config.provider);
  if (!entry)
    return std::make_unique<UnknownProviderModel>(config.provider);
  return std::make_unique<StreamingModel>(config, *entry, endpoints.baseUrl(config.provider));
}

void ToolCallTracker::start(const std::string& id, std::string_view name, ModelEvents& events) {
  if (open_.contains(id))
    return;
  open_[id] = false;
  ++started_;
  events.toolCallStart(id, name);
}

void ToolCallTracker::delta(const std::string& id, std::string_view piece, ModelEvents& events) {
  auto it = open_.find(id);
  if (it == open_.end() || piece.empty())
    return;
  it->second = true;
  events.toolCallDelta(id, piece);
}

void ToolCallTracker::end(const std::string& id, ModelEvents& events) {
  auto it = open_.find(id);
  if (it == open_.end())
    return;
  if (!it->second)
    events.toolCallDelta(id, "{}");
  open_.erase(it);
  events.toolCallEnd(id);
}

void ToolCallTracker::endAll(ModelEvents& events) {
  while (!open_.empty()) {
    std::string id = open_.begin()->first;
    end(id, events);
  }
}

json argumentsObject(const std::string& argumentsJson) {
  Result<json> parsed = parseJson(argumentsJson);
  return parsed.ok() && parsed->is_object() ? *parsed : json::object();
}

} // namespace wrendle::service::chat::providers
