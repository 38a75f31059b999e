// Replays the shared protocol transcripts (testdata/transcripts/*.json, format in the README
// there) against the real PageHost with a fake page. The page's own suite replays the same files
// against the page protocol with a fake core.
#include "base/runtime/manual_loop.hpp"
#include "client/core_test_support.hpp"
#include "client/ui/page_host.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wrendle::client::ui {
namespace {

using nlohmann::json;

// Applies a transcript's list of core changes to a stream.
void applyChanges(PageStream& stream, const json& changes) {
  for (const auto& change : changes) {
    if (change.contains("set")) {
      const auto& a = change["set"];
      stream.set(a[0].get<std::string>(), a[1].get<std::string>(), a[2]);
    } else if (change.contains("delete")) {
      const auto& a = change["delete"];
      stream.erase(a[0].get<std::string>(), a[1].get<std::string>());
    } else if (change.contains("replace")) {
      const auto& a = change["replace"];
      stream.replace(a[0].get<std::string>(), a[1]);
    } else if (change.contains("event")) {
      const auto& a = change["event"];
      stream.event(a[0].get<std::string>(), a[1]);
    } else {
      FAIL() << "unknown change " << change.dump();
    }
  }
}

class TranscriptReplay {
public:
  // The whole core when the transcript shows its `app` store, else a bare page host.
  explicit TranscriptReplay(const json& transcript) {
    if (transcript.contains("app")) {
      CoreConfig config;
      config.app = {transcript["app"]["name"], transcript["app"]["version"]};
      core_.emplace(std::move(config));
      host_ = &core_->core.pageHost();
      sink_ = &core_->sink;
    }
    const json stores = transcript.value("stores", json::object());
    host_->addGenerationSetup([stores](PageGeneration& g) {
      for (const auto& [name, def] : stores.items()) {
        g.stream().defineStore(name, def.value("value", json::object()),
                               def.value("mode", "immediate") == "coalesced"
                                   ? StoreMode::Coalesced
                                   : StoreMode::Immediate);
      }
    });
    host_->registerIntent("test.apply", [](PageGeneration& g, json args, IntentReply reply) {
      applyChanges(g.stream(), args.value("changes", json::array()));
      reply(args.value("result", json()));
    });
  }

  void run(const json& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const json& step = steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + ": " + step.dump());
      runStep(step);
      if (::testing::Test::HasFatalFailure()) {
        return;
      }
    }
    EXPECT_EQ(checkedPushes_, sink_->messages.size()) << "messages the transcript does not list";
    for (const auto& [id, answer] : answers_) {
      EXPECT_TRUE(!answer || checkedAnswers_.contains(id))
          << "answer to " << id << " not in the transcript";
    }
  }

private:
  void runStep(const json& step) {
    if (step.contains("do")) {
      const auto what = step["do"].get<std::string>();
      if (what == "load" || what == "newGeneration") {
        host_->pageLoaded();
      } else if (what == "gone") {
        host_->pageGone();
      } else {
        FAIL() << "unknown action " << what;
      }
    } else if (step.contains("core")) {
      ASSERT_NE(host_->generation(), nullptr);
      applyChanges(host_->generation()->stream(), step["core"]);
    } else if (step.contains("send")) {
      const auto& send = step["send"];
      const auto id = send["id"].get<std::string>();
      ASSERT_FALSE(answers_.contains(id)) << "command id used twice";
      answers_[id] = std::nullopt;
      host_->handleCommand(send["cmd"], send["args"].dump(), [this, id](Result<std::string> r) {
        ASSERT_FALSE(answers_[id].has_value()) << "answered twice";
        answers_[id] = std::move(r);
      });
    } else if (step.contains("answer")) {
      const auto& expected = step["answer"];
      const auto id = expected["id"].get<std::string>();
      ASSERT_TRUE(answers_.contains(id)) << "never sent";
      const auto& answer = answers_[id];
      ASSERT_TRUE(answer.has_value()) << "no answer yet";
      checkedAnswers_.insert(id);
      if (expected.contains("error")) {
        ASSERT_FALSE(answer->ok()) << answer->value();
        EXPECT_EQ(answer->error().message, expected["error"]);
      } else {
        ASSERT_TRUE(answer->ok()) << answer->error().message;
        EXPECT_EQ(json::parse(answer->value()), expected["ok"]);
      }
    } else if (step.contains("noAnswerYet")) {
      const auto id = step["noAnswerYet"].get<std::string>();
      ASSERT_TRUE(answers_.contains(id)) << "never sent";
      EXPECT_FALSE(answers_[id].has_value());
    } else if (step.contains("push")) {
      ASSERT_LT(checkedPushes_, sink_->messages.size()) << "the core sent nothing more";
      EXPECT_EQ(sink_->messages[checkedPushes_], step["push"]);
      ++checkedPushes_;
    } else if (step.contains("deliver") || step.contains("expect")) {
      // The page's side of the conversation.
    } else {
      FAIL() << "unknown step";
    }
  }

  runtime::ManualLoop loop_;
  testing::RecordingSink ownSink_;
  PageHost ownHost_{loop_, ownSink_};
  std::optional<testing::CoreFixture> core_;
  PageHost* host_ = &ownHost_;
  testing::RecordingSink* sink_ = &ownSink_;
  std::map<std::string, std::optional<Result<std::string>>> answers_;
  std::set<std::string> checkedAnswers_;
  std::size_t checkedPushes_ = 0;
};

std::vector<std::filesystem::path> transcriptFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(WRENDLE_TRANSCRIPT_DIR)) {
    if (entry.path().extension() == ".json") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Transcript : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(Transcript, ReplaysAgainstTheCore) {
  std::ifstream in(GetParam());
  ASSERT_TRUE(in) << GetParam();
  const json transcript = json::parse(in);
  TranscriptReplay replay(transcript);
  replay.run(transcript.at("steps"));
}

INSTANTIATE_TEST_SUITE_P(Files, Transcript, ::testing::ValuesIn(transcriptFiles()),
                         [](const auto& file) { return file.param.stem().string(); });

} // namespace
} // namespace wrendle::client::ui
