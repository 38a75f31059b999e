// The assistant's answer from the service to the page's `chat` store, on this machine:
//
//   first token   a turn sent → the first publication of the `chat` store whose streamed
//                 message shows text
//   whole answer  a turn sent → the publication with the finished message; chunks/s is the
//                 answer's events over that time
//   reducer       the recorded event stream of the same answer decoded and applied to a
//                 message (sse.hpp, stream_reducer.hpp) with no network: events/s
//
// The answer is about 5,000 tokens of Markdown (headings, paragraphs, lists), one token a text
// chunk. The service runs in-process on 127.0.0.1 and answers through its OpenAI-style adapter
// from a local fake provider that sends the whole scripted answer at once, so the figures are
// the pipeline's: the service's loop and its events, curl, the core's loop, the reducer, the
// blocks, the store's 40 ms throttle. The core runs on its real loop (GlibLoop).
//
//   bench_chat            (BENCH_RUNS: answers timed, default 5)
#include "base/runtime/glib_loop.hpp"
#include "client/chat/chat_store.hpp"
#include "client/chat/sse.hpp"
#include "client/chat/stream_reducer.hpp"
#include "client/chat/turn_request.hpp"
#include "client/service/service_client.hpp"
#include "service/chat/providers/providers.hpp"
#include "service/chat/providers/testing/fake_providers.hpp"
#include "service/testing/service_harness.hpp"
#include "shell/http/curl_http_client.hpp"
#include "shell/ports/adapters.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace wrendle;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fake = service::chat::providers::testing;

constexpr int kTokens = 5000;

// About kTokens pieces of Markdown, each one word (a token) with its separator.
std::vector<std::string> answerPieces() {
  const std::vector<std::string> words = {
      "The",  "keeper", "climbed", "the",  "stairs", "before", "dawn,",  "counting",
      "each", "step",   "as",      "her",  "father", "had",    "taught", "her,",
      "and",  "found",  "the",     "lamp", "cold",   "again."};
  std::vector<std::string> pieces;
  int section = 0;
  while (static_cast<int>(pieces.size()) < kTokens) {
    pieces.push_back((section == 0 ? "" : "\n\n") + std::string("## Part ") +
                     std::to_string(section + 1) + "\n\n");
    ++section;
    for (int sentence = 0; sentence < 8; ++sentence) {
      for (const std::string& w : words) {
        pieces.push_back((sentence == 0 && &w == &words.front() ? "" : " ") + w);
      }
    }
    pieces.push_back("\n\n- the **tide** table\n- the *ferry*\n- the `log` book");
  }
  pieces.resize(kTokens);
  return pieces;
}

// Runs `fn` on the loop's thread and waits for it.
void onLoop(runtime::EventLoop& loop, const std::function<void()>& fn) {
  std::promise<void> done;
  loop.post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Timed {
  double firstTextMs = 0;
  double wholeMs = 0;
  int publications = 0;
};

// The core's side: the chat feature over the shell's HTTP port, watched through its store view.
class Core {
public:
  Core(runtime::EventLoop& loop, shell::http::CurlHttpClient& curl, const std::string& origin,
       std::string token, client::chat::StandingFields standing)
      : http_(loop, curl), api_(loop, http_, origin), transport_(api_), feature_(loop, transport_),
        live_(feature_.view().connect([this](const client::chat::ChatState& s) { shown(s); })) {
    api_.setTokenProvider([token]() -> runtime::Task<std::optional<std::string>> {
      co_return std::optional<std::string>(token);
    });
    feature_.setStandingFields([standing] { return standing; });
  }

  // Sends one turn; `done` is set when the finished message has been published.
  void send(std::promise<Timed>* done) {
    done_ = done;
    timed_ = {};
    firstText_.reset();
    feature_.setMessages({});
    sentAt_ = Clock::now();
    if (Result<void> sent = feature_.send("Tell me about the keeper.", nullptr); !sent.ok()) {
      std::fprintf(stderr, "bench_chat: %s\n", sent.error().message.c_str());
      std::exit(1);
    }
  }

private:
  void shown(const client::chat::ChatState& s) {
    if (!done_) {
      return;
    }
    ++timed_.publications;
    const auto now = Clock::now();
    if (!firstText_ && s.streaming) {
      for (const json& part : s.streaming->parts) {
        if (part.value("type", "") == "text" && !part.value("text", "").empty()) {
          firstText_ = now;
          timed_.firstTextMs = msBetween(sentAt_, now);
        }
      }
    }
    if (s.status == client::chat::ChatStatus::Error) {
      std::fprintf(stderr, "bench_chat: the turn failed: %s %s\n",
                   s.error && s.error->text ? s.error->text->c_str() : "",
                   s.error && s.error->detail ? s.error->detail->c_str() : "");
      std::exit(1);
    }
    if (s.status == client::chat::ChatStatus::Ready && !s.streaming && s.messages.size() == 2) {
      timed_.wholeMs = msBetween(sentAt_, now);
      std::promise<Timed>* done = done_;
      done_ = nullptr;
      done->set_value(timed_);
    }
  }

  shell::ports::CurlHttpPort http_;
  client::service::ServiceClient api_;
  client::chat::ServiceChatTransport transport_;
  client::chat::ChatFeature feature_;
  client::store::LiveView<client::chat::ChatState>::Connection live_;
  std::promise<Timed>* done_ = nullptr;
  Timed timed_;
  Clock::time_point sentAt_;
  std::optional<Clock::time_point> firstText_;
};

// Decodes the recorded body in pieces of a TCP segment and applies every event; answers the
// number of events applied.
int reduce(const std::string& body) {
  client::chat::SseDecoder sse;
  client::chat::StreamReducer reducer(
      client::chat::ChatMessage{"m", "assistant", {}, std::nullopt});
  int events = 0;
  for (std::size_t at = 0; at < body.size(); at += 1460) {
    auto decoded = sse.feed(std::string_view(body).substr(at, 1460));
    if (!decoded.ok()) {
      std::fprintf(stderr, "bench_chat: %s\n", decoded.error().message.c_str());
      std::exit(1);
    }
    for (const std::string& data : *decoded) {
      if (data == "[DONE]") {
        continue;
      }
      if (!reducer.applyEvent(data).ok()) {
        std::fprintf(stderr, "bench_chat: the recorded stream did not apply\n");
        std::exit(1);
      }
      ++events;
    }
  }
  return events;
}

} // namespace

int main() {
  const int runs = std::getenv("BENCH_RUNS") ? std::atoi(std::getenv("BENCH_RUNS")) : 5;
  const std::vector<std::string> pieces = answerPieces();
  std::size_t answerBytes = 0;
  for (const std::string& p : pieces) {
    answerBytes += p.size();
  }

  fake::FakeProviderServer provider;
  for (int i = 0; i < runs + 2; ++i) { // a warm-up answer and the recorded one too
    fake::FakeAnswer answer;
    answer.text = pieces;
    fake::FakeReply reply;
    reply.body = fake::openAiStream(answer);
    provider.enqueue(std::move(reply));
  }
  service::testing::TempDir dir;
  service::SystemClock serviceClock;
  service::ServiceConfig config;
  config.port = 0;
  config.chatModels = [base = provider.baseUrl()](const service::chat::ProviderConfig& p) {
    service::chat::providers::ProviderEndpoints endpoints;
    endpoints.baseUrls[p.provider] = base;
    return service::chat::providers::makeProviderModel(p, endpoints);
  };
  service::testing::RunningService running(dir.path(), serviceClock, config);
  if (!running.service().addAccount("ada@example.com", "Ada Lovelace", "password-ada")) {
    std::fprintf(stderr, "bench_chat: could not add the account\n");
    return 1;
  }
  auto http = running.client();
  auto tokens = service::testing::signIn(*http, "ada@example.com", "password-ada");
  if (!tokens.ok()) {
    std::fprintf(stderr, "bench_chat: sign-in failed: %s\n", tokens.error().message.c_str());
    return 1;
  }
  client::chat::StandingFields standing;
  standing.config = {{"provider", "openai"}, {"model", "fake-model"}, {"apiKey", "bench-key"}};
  standing.researchConfig = std::nullopt;

  // The recording: the same turn's body as the service sends it.
  const std::string body = client::chat::composeTurnBody(
      {client::chat::userMessage("u1", "Tell me about the keeper.")}, standing, nullptr);
  auto recorded = running.client()->Post("/api/v1/wrendle/basic-chat",
                                         service::testing::bearer(tokens->accessToken), body,
                                         "application/json");
  if (!recorded || recorded->status != 200) {
    std::fprintf(stderr, "bench_chat: the recording failed\n");
    return 1;
  }
  const std::string stream = recorded->body;
  const int events = reduce(stream);

  runtime::GlibLoop loop("bench-chat");
  shell::http::CurlHttpClient curl;
  std::unique_ptr<Core> core;
  onLoop(loop, [&] {
    core = std::make_unique<Core>(loop, curl, running.origin(), tokens->accessToken, standing);
  });
  std::vector<Timed> timed;
  for (int i = 0; i < runs + 1; ++i) {
    std::promise<Timed> done;
    auto answered = done.get_future();
    loop.post([&] { core->send(&done); });
    Timed t = answered.get();
    if (i > 0) { // the first one warms the connections
      timed.push_back(t);
    }
  }
  onLoop(loop, [&] { core.reset(); });
  loop.stop();
  loop.join();

  std::vector<double> reduceMs;
  for (int i = 0; i < 20; ++i) {
    const auto t0 = Clock::now();
    (void)reduce(stream);
    reduceMs.push_back(msBetween(t0, Clock::now()));
  }

  std::vector<double> first, whole, rate, pubs;
  for (const Timed& t : timed) {
    first.push_back(t.firstTextMs);
    whole.push_back(t.wholeMs);
    rate.push_back(events / (t.wholeMs / 1000.0));
    pubs.push_back(t.publications);
  }
  std::printf("answer: %d text chunks (~%d tokens), %zu bytes of text, %d events, %zu bytes of "
              "stream; %d runs, medians\n",
              kTokens, kTokens, answerBytes, events, stream.size(), runs);
  if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, load)) {
      std::printf("load average (1, 5, 15 min, runnable/all, last pid): %s", line);
    }
    std::fclose(load);
  }
  std::printf("| %-46s | %14s |\n", "figure", "median");
  std::printf("|%s|%s|\n", std::string(48, '-').c_str(), std::string(16, '-').c_str());
  std::printf("| %-46s | %11.1f ms |\n", "send -> first store update with text", median(first));
  std::printf("| %-46s | %11.1f ms |\n", "send -> store update with the finished answer",
              median(whole));
  std::printf("| %-46s | %12.0f/s |\n", "chunks through service -> core -> store", median(rate));
  std::printf("| %-46s | %14.0f |\n", "store publications during one answer", median(pubs));
  std::printf("| %-46s | %11.2f ms |\n", "reducer: recorded stream decoded and applied",
              median(reduceMs));
  std::printf("| %-46s | %12.0f/s |\n", "reducer: chunks", events / (median(reduceMs) / 1000.0));
  return 0;
}
