// wrendle-loadgen: measures a running wrendle-service on loopback.
//   1. content saves: N writers, each on a document of its own, saving as fast as answers come
//      for a bounded time; reports saves per second and latency percentiles. With several ports
//      (service processes over one database) writer i talks to port i mod n. Each save changes a
//      few words of one paragraph, as an author's does, so the store writes the pages of changed
//      text and keeps the versions that fall due; --same-text saves one text over and over.
//   2. workspace: a project of 150,000 words in 60 chapters; reports the time of
//      GET /api/v1/workspace?projectId=... over repeated runs.
// Signs in through the service's own pages like any client.
#include "service/testing/service_harness.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace wrendle::service::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMaxSeconds = 60; // load runs are bounded however they are called
constexpr int kMaxWriters = 200;

double percentile(std::vector<double> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5));
  return v[i];
}

// The string at `key` of an answer, or nothing when the answer is not what a healthy service
// sends (the service went away, answered an error page, or changed shape).
std::optional<std::string> stringField(const json& j, const char* key) {
  if (!j.is_object())
    return std::nullopt;
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> createdDocumentField(const Answer& a, const char* key) {
  if (a.status != 200 || !a.json.is_object() || !a.json.contains("document"))
    return std::nullopt;
  return stringField(a.json["document"], key);
}

const char* const kWords[] = {"tide",  "harbour", "lantern", "salt",  "archive", "letter",
                              "glass", "road",    "evening", "stone", "quiet",   "river"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// One writer's chapter: paragraphs of words from kWords (nothing to escape in JSON), each kept
// joined, so that a save's body is put together from pieces instead of serialised from a tree:
// the load generator shares the service's cores, and the service is what is measured.
class Draft {
public:
  Draft(int index, int paragraphs, int wordsPer) : rng_(static_cast<unsigned>(index) + 1) {
    for (int p = 0; p < paragraphs; ++p) {
      std::vector<int> words;
      for (int w = 0; w < wordsPer; ++w)
        words.push_back((index * 7 + p * 3 + w) % kWordCount);
      words_.push_back(std::move(words));
      joined_.push_back(join(words_.back()));
    }
  }

  // An author's edit: three neighbouring words of one paragraph become others.
  void edit() {
    const size_t p = rng_() % words_.size();
    auto& words = words_[p];
    const size_t at = rng_() % (words.size() - 2);
    for (size_t w = at; w < at + 3; ++w)
      words[w] = (words[w] + 1 + static_cast<int>(rng_() % (kWordCount - 1))) % kWordCount;
    joined_[p] = join(words);
  }

  // The body of a content save on `base`, as the editor sends it.
  std::string body(const std::string& base) const {
    std::string out = R"({"contentJson":{"type":"doc","content":[)";
    for (size_t p = 0; p < joined_.size(); ++p) {
      out += p ? "," : "";
      out += R"({"type":"paragraph","content":[{"type":"text","text":")" + joined_[p] + "\"}]}";
    }
    out += R"(]},"contentText":")";
    for (size_t p = 0; p < joined_.size(); ++p)
      out += (p ? "\\n\\n" : "") + joined_[p];
    return out + R"(","updatedAt":")" + base + "\"}";
  }

  // The chapter as a tree and its plain text (to fill a document once, not per save).
  json tree() const {
    json blocks = json::array();
    for (const std::string& para : joined_)
      blocks.push_back({{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", para}}}}});
    return json{{"type", "doc"}, {"content", blocks}};
  }
  std::string text() const {
    std::string out;
    for (size_t p = 0; p < joined_.size(); ++p)
      out += (p ? "\n\n" : "") + joined_[p];
    return out;
  }

private:
  static std::string join(const std::vector<int>& words) {
    std::string out;
    for (int w : words)
      out += (out.empty() ? "" : " ") + std::string(kWords[w]);
    return out;
  }

  std::minstd_rand rng_;
  std::vector<std::vector<int>> words_;
  std::vector<std::string> joined_;
};

// Why saves failed: the status and the first line of the answer (or the transport's error when
// none arrived), counted, so that a run says what went wrong and not only how often.
class Failures {
public:
  void add(const Answer& a) {
    std::string why = std::to_string(a.status) + " " + a.text.substr(0, a.text.find('\n'));
    if (why.size() > 120)
      why.resize(120);
    std::lock_guard lock(mutex_);
    ++counts_[why];
  }
  void print() const {
    std::lock_guard lock(mutex_);
    for (const auto& [why, count] : counts_)
      std::printf("saves: failed %ld times: %s\n", count, why.c_str());
  }

private:
  mutable std::mutex mutex_;
  std::map<std::string, long> counts_;
};

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int benchSaves(const std::vector<int>& ports, const std::string& token, int writers, int seconds,
               bool sameText) {
  ApiSession setup(ports.front(), token);
  auto project = setup.post("/api/v1/projects", {{"name", "Load: saves"}, {"kind", "other"}});
  if (project.status != 200) {
    std::fprintf(stderr, "could not create a project: %s\n", project.text.c_str());
    return 1;
  }
  const std::string projectId = stringField(project.json, "id").value_or("");
  std::vector<std::string> docs, bases;
  for (int i = 0; i < writers; ++i) {
    auto d = setup.post("/api/v1/projects/" + projectId + "/documents",
                        {{"parentId", nullptr}, {"title", "Writer " + std::to_string(i)}});
    const auto id = createdDocumentField(d, "id");
    const auto base = createdDocumentField(d, "updatedAt");
    if (!id || !base) {
      std::fprintf(stderr, "could not create a document: %d %s\n", d.status, d.text.c_str());
      return 1;
    }
    docs.push_back(*id);
    bases.push_back(*base);
  }
  constexpr int kParagraphs = 20, kWordsPer = 100; // a 2,000-word chapter per save
  std::atomic<long> saves{0}, refused{0}, failed{0};
  Failures failures;
  std::vector<std::vector<double>> latencies(writers);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i)
    threads.emplace_back([&, i] {
      ApiSession s(ports[i % ports.size()], token);
      Draft draft(sameText ? 1 : i, kParagraphs, kWordsPer);
      std::string base = bases[i];
      const std::string path = "/api/v1/documents/" + docs[i] + "/content";
      while (Clock::now() < deadline) {
        if (!sameText)
          draft.edit();
        const std::string body = draft.body(base);
        const auto t0 = Clock::now();
        auto a = s.raw("PUT", path, body);
        latencies[i].push_back(msSince(t0));
        const bool accepted =
            a.status == 200 && a.json.is_object() && a.json.contains("ok") && a.json["ok"] == true;
        if (accepted && stringField(a.json, "updatedAt")) {
          ++saves;
          base = *stringField(a.json, "updatedAt");
        } else if (a.status == 200) {
          ++refused;
        } else {
          // Counted and reported; a service that went away is not a reason to stop measuring.
          ++failed;
          failures.add(a);
          if (a.status == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
    });
  for (auto& t : threads)
    t.join();
  const double elapsedS = msSince(start) / 1000.0;
  std::vector<double> all;
  for (const auto& l : latencies)
    all.insert(all.end(), l.begin(), l.end());
  std::printf("saves: %d writers on %zu service process(es), %s, %.1f s, %ld accepted, %ld "
              "refused, %ld failed\n",
              writers, ports.size(), sameText ? "the same text each save" : "a few words changed",
              elapsedS, saves.load(), refused.load(), failed.load());
  failures.print();
  std::printf("saves: %.0f saves/s, latency p50 %.1f ms, p99 %.1f ms, max %.1f ms "
              "(body %zu bytes)\n",
              saves.load() / elapsedS, percentile(all, 50), percentile(all, 99),
              percentile(all, 100), Draft(1, kParagraphs, kWordsPer).body(bases[0]).size());
  return failed.load() == 0 && refused.load() == 0 ? 0 : 1;
}

int benchWorkspace(int port, const std::string& token, int runs) {
  constexpr int kChapters = 60;
  constexpr int kParagraphs = 25;
  constexpr int kWordsPer = 100; // 60 x 25 x 100 = 150,000 words
  ApiSession s(port, token);
  auto project = s.post("/api/v1/projects", {{"name", "Load: 150,000 words"}, {"kind", "fiction"}});
  const std::string projectId = stringField(project.json, "id").value_or("");
  long words = 0;
  for (int c = 0; c < kChapters; ++c) {
    auto d = s.post("/api/v1/projects/" + projectId + "/documents",
                    {{"parentId", nullptr}, {"title", "Chapter " + std::to_string(c + 1)}});
    const Draft chapter(c, kParagraphs, kWordsPer);
    const auto id = createdDocumentField(d, "id");
    const auto base = createdDocumentField(d, "updatedAt");
    if (!id || !base) {
      std::fprintf(stderr, "could not create chapter %d: %d %s\n", c + 1, d.status, d.text.c_str());
      return 1;
    }
    auto saved = s.put(
        "/api/v1/documents/" + *id + "/content",
        {{"contentJson", chapter.tree()}, {"contentText", chapter.text()}, {"updatedAt", *base}});
    if (!saved.json.is_object() || !saved.json.contains("ok") || saved.json["ok"] != true) {
      std::fprintf(stderr, "could not fill chapter %d: %s\n", c + 1, saved.text.c_str());
      return 1;
    }
    words += kParagraphs * kWordsPer;
  }
  // Timed: the request until the last byte of the answer arrived. Reading the 2 MB answer into a
  // JSON tree costs this client more than the service spends on it, so that check comes after.
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(60, 0);
  const httplib::Headers headers{{"Authorization", "Bearer " + token}};
  const std::string path = "/api/v1/workspace?projectId=" + projectId;
  std::vector<double> times;
  size_t bytes = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    auto res = client.Get(path, headers);
    times.push_back(msSince(t0));
    const int status = res ? res->status : 0;
    const json answer = res ? json::parse(res->body, nullptr, false) : json();
    if (status != 200 || !answer.is_object() || !answer.contains("projects") ||
        answer["projects"].size() != 1) {
      std::fprintf(stderr, "workspace failed: %d\n", status);
      return 1;
    }
    bytes = res->body.size();
  }
  std::printf("workspace: %ld words in %d chapters, %zu bytes, %d runs: median %.1f ms, p95 %.1f "
              "ms, min %.1f ms\n",
              words, kChapters, bytes, runs, percentile(times, 50), percentile(times, 95),
              percentile(times, 0));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // A connection the service closed is a failed request to count, not the end of the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<int> ports;
  int writers = 50, seconds = 10, runs = 20;
  std::string email, password;
  bool sameText = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--same-text") {
      sameText = true;
      continue;
    }
    if (i + 1 == argc)
      break;
    const std::string value = argv[++i];
    if (arg == "--port") {
      std::stringstream list(value);
      for (std::string part; std::getline(list, part, ',');)
        if (const int p = std::atoi(part.c_str()); p > 0 && p < 65536)
          ports.push_back(p);
    } else if (arg == "--email")
      email = value;
    else if (arg == "--password")
      password = value;
    else if (arg == "--writers")
      writers = std::clamp(std::atoi(value.c_str()), 1, kMaxWriters);
    else if (arg == "--seconds")
      seconds = std::clamp(std::atoi(value.c_str()), 1, kMaxSeconds);
    else if (arg == "--workspace-runs")
      runs = std::clamp(std::atoi(value.c_str()), 1, 200);
  }
  if (ports.empty() || email.empty() || password.empty()) {
    std::fprintf(stderr, "usage: wrendle-loadgen --port N[,N...] --email E --password P "
                         "[--writers 50] [--seconds 10] [--workspace-runs 20] [--same-text]\n");
    return 2;
  }
  httplib::Client client("127.0.0.1", ports.front());
  auto tokens = signIn(client, email, password);
  if (!tokens) {
    std::fprintf(stderr, "sign-in failed: %s\n", tokens.error().message.c_str());
    return 1;
  }
  const int savesStatus = benchSaves(ports, tokens->accessToken, writers, seconds, sameText);
  const int workspaceStatus = benchWorkspace(ports.front(), tokens->accessToken, runs);
  return savesStatus != 0 ? savesStatus : workspaceStatus;
}
