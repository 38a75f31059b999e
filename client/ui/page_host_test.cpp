#include "base/runtime/manual_loop.hpp"
#include "base/runtime/sleep.hpp"
#include "client/ui/page_host.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wrendle::client::ui {
namespace {

using nlohmann::json;

// Waits `delayMs` (if any) on the loop (honouring the generation's token), then answers
// `args.value`, or fails when `args.fail` is set.
runtime::Task<json> slowEcho(runtime::EventLoop& loop, runtime::CancellationToken token,
                             json args) {
  if (const int delayMs = args.value("delayMs", 0); delayMs > 0) {
    auto slept = co_await runtime::sleepFor(loop, runtime::Millis(delayMs), token);
    if (!slept) {
      co_return fail(slept.error());
    }
  }
  if (args.value("fail", false)) {
    co_return fail(Error::offline("no network"));
  }
  co_return args["value"];
}

class RecordingSink final : public PageSink {
public:
  std::vector<json> messages;

private:
  void deliverImpl(std::string text) override { messages.push_back(json::parse(text)); }
};

// One command's answer; counts calls so a second answer is caught.
struct Answer {
  int calls = 0;
  std::optional<Result<std::string>> result;

  bool ok() const { return result && result->ok(); }
  json value() const {
    return ok() ? json::parse(result->value()) : json{{"not answered with a value", error()}};
  }
  std::string error() const { return result && !result->ok() ? result->error().message : ""; }
};

class PageHostTest : public ::testing::Test {
protected:
  std::shared_ptr<Answer> call(const std::string& name, const std::string& args) {
    auto a = std::make_shared<Answer>();
    host.handleCommand(name, args, [a](Result<std::string> r) {
      ++a->calls;
      a->result = std::move(r);
    });
    return a;
  }

  runtime::ManualLoop loop;
  RecordingSink sink;
  PageHost host{loop, sink};
};

TEST_F(PageHostTest, RefusesCommandsItCannotRun) {
  int handled = 0;
  host.registerIntent("test.count", [&](PageGeneration&, json, IntentReply reply) {
    ++handled;
    reply(json(handled));
  });
  struct Row {
    const char* label;
    const char* name;
    const char* args;
    const char* error;
  };
  const std::vector<Row> beforeLoad = {
      {"attach before any page", "ui.attach", "{}", "stale page generation"},
      {"intent before any page", "test.count", R"({"gen":1})", "stale page generation"},
  };
  for (const auto& row : beforeLoad) {
    SCOPED_TRACE(row.label);
    auto a = call(row.name, row.args);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(a->error(), row.error);
  }

  host.pageLoaded(); // generation 1
  host.pageLoaded(); // generation 2
  const std::vector<Row> rows = {
      {"resync for the old generation", "ui.resync", R"({"gen":1})", "stale page generation"},
      {"ack for the old generation", "ui.ack", R"({"gen":1,"seq":1})", "stale page generation"},
      {"intent for the old generation", "test.count", R"({"gen":1})", "stale page generation"},
      {"intent for a future generation", "test.count", R"({"gen":3})", "stale page generation"},
      {"intent without gen", "test.count", "{}", "gen: expected a non-negative integer"},
      {"gen as text", "test.count", R"({"gen":"2"})", "gen: expected a non-negative integer"},
      {"negative gen", "test.count", R"({"gen":-2})", "gen: expected a non-negative integer"},
      {"ack without seq", "ui.ack", R"({"gen":2})", "seq: expected a non-negative integer"},
      {"resync without seq", "ui.resync", R"({"gen":2})", "seq: expected a non-negative integer"},
      {"arguments that are not JSON", "test.count", R"({"gen":2)",
       "test.count: arguments must be a JSON object"},
      {"arguments that are a list", "ui.attach", "[1]",
       "ui.attach: arguments must be a JSON object"},
      {"unknown command", "nope.nothing", R"({"gen":2})", "unknown command: nope.nothing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto a = call(row.name, row.args);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(a->error(), row.error);
  }
  EXPECT_EQ(handled, 0) << "no refused intent reached its handler";

  host.pageGone();
  auto a = call("ui.attach", "");
  EXPECT_EQ(a->error(), "stale page generation") << "no generation after the page is gone";
}

TEST_F(PageHostTest, AttachAcceptsMissingArguments) {
  host.pageLoaded();
  for (const char* args : {"", "null", "{}"}) {
    SCOPED_TRACE(args);
    auto a = call("ui.attach", args);
    ASSERT_TRUE(a->ok()) << a->error();
    EXPECT_EQ(a->value(), (json{{"gen", 1}, {"seq", 0}, {"stores", json::object()}}));
  }
}

TEST_F(PageHostTest, IntentAnswersNameTheStreamNumberThatReflectsThem) {
  host.addGenerationSetup([](PageGeneration& g) { g.stream().defineStore("notes"); });
  json seenArgs;
  host.registerIntent("notes.add", [&](PageGeneration& g, json args, IntentReply reply) {
    seenArgs = args;
    g.stream().set("notes", args["id"].get<std::string>(), args["text"]);
    reply(json("added"));
  });
  host.pageLoaded();
  auto a = call("notes.add", R"({"gen":1,"id":"n1","text":"hello"})");
  ASSERT_TRUE(a->ok()) << a->error();
  EXPECT_EQ(a->value(), (json{{"seq", 1}, {"result", "added"}}));
  EXPECT_EQ(seenArgs, (json{{"id", "n1"}, {"text", "hello"}})) << "gen is the protocol's";
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0]["seq"], 1);
}

TEST_F(PageHostTest, LateAndMissingRepliesStillAnswerOnce) {
  struct Kept : PageGeneration::Attachment {
    std::optional<IntentReply> reply;
  };
  std::optional<IntentReply> held;
  host.registerIntent("later.reply", [&](PageGeneration& g, json, IntentReply reply) {
    g.post([reply] { reply(json(7)); });
  });
  host.registerIntent("later.hold",
                      [&](PageGeneration&, json, IntentReply reply) { held = reply; });
  host.registerIntent("later.keep", [&](PageGeneration& g, json, IntentReply reply) {
    auto kept = std::make_unique<Kept>();
    kept->reply = reply;
    g.attach(std::move(kept));
  });
  host.registerIntent("later.drop", [](PageGeneration&, json, IntentReply) {});
  host.registerIntent("later.throw", [](PageGeneration&, json, IntentReply) {
    throw std::runtime_error("broken");
  });
  host.registerIntent("later.twice", [](PageGeneration&, json, IntentReply reply) {
    reply(Error::invalid("first"));
    reply(json(2));
    throw std::runtime_error("after answering");
  });
  host.pageLoaded();

  auto posted = call("later.reply", R"({"gen":1})");
  EXPECT_EQ(posted->calls, 0) << "answered when the reply comes";
  loop.runUntilIdle();
  ASSERT_TRUE(posted->ok());
  EXPECT_EQ(posted->value(), (json{{"seq", 0}, {"result", 7}}));

  auto dropped = call("later.drop", R"({"gen":1})");
  EXPECT_EQ(dropped->error(), "the intent ended without an answer");

  auto thrown = call("later.throw", R"({"gen":1})");
  EXPECT_EQ(thrown->error(), "later.throw: broken");

  auto twice = call("later.twice", R"({"gen":1})");
  EXPECT_EQ(twice->calls, 1);
  EXPECT_EQ(twice->error(), "first");

  auto heldAnswer = call("later.hold", R"({"gen":1})");
  auto kept = call("later.keep", R"({"gen":1})");
  auto postedAcrossReload = call("later.reply", R"({"gen":1})");
  host.pageLoaded();
  EXPECT_EQ(kept->calls, 1) << "state of the generation dropped its reply at teardown";
  EXPECT_EQ(kept->error(), "stale page generation");
  loop.runUntilIdle(); // the posted step is dropped, and with it the reply
  EXPECT_EQ(postedAcrossReload->calls, 1);
  EXPECT_EQ(postedAcrossReload->error(), "stale page generation");
  ASSERT_TRUE(held.has_value());
  (*held)(json(1));
  EXPECT_EQ(heldAnswer->error(), "stale page generation") << "a reply after a reload is stale";
  held.reset();
  EXPECT_EQ(heldAnswer->calls, 1);
}

TEST_F(PageHostTest, TaskIntentsAnswerWhenTheirTaskEnds) {
  host.registerTaskIntent("slow.echo", [](PageGeneration& g, json args) {
    return slowEcho(g.loop(), g.token(), std::move(args));
  });
  host.pageLoaded();
  auto now = call("slow.echo", R"({"gen":1,"value":"at once"})");
  EXPECT_EQ(now->value(), (json{{"seq", 0}, {"result", "at once"}})) << "completes synchronously";

  auto later = call("slow.echo", R"({"gen":1,"value":"later","delayMs":50})");
  auto failing = call("slow.echo", R"({"gen":1,"fail":true,"delayMs":10})");
  auto cut = call("slow.echo", R"({"gen":1,"value":"never","delayMs":500})");
  loop.advance(runtime::Millis(49));
  EXPECT_EQ(later->calls, 0);
  EXPECT_EQ(failing->error(), "no network");
  loop.advance(runtime::Millis(1));
  EXPECT_EQ(later->value(), (json{{"seq", 0}, {"result", "later"}}));

  host.pageLoaded();
  EXPECT_EQ(cut->error(), "stale page generation") << "the task ended with its generation";
  loop.advance(runtime::Millis(500));
  EXPECT_EQ(cut->calls, 1);
}

TEST_F(PageHostTest, GenerationTeardownCancelsWhatItOwns) {
  std::vector<std::string> log;
  struct Owned {
    Owned(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
    ~Owned() { log.push_back("destroy " + name); }
    std::vector<std::string>& log;
    std::string name;
  };
  struct State : PageGeneration::Attachment {
    State(std::vector<std::string>& l, const std::string& n)
        : first(l, "first" + n), second(l, "second" + n) {}
    Owned first;
    Owned second;
  };
  host.addGenerationSetup([&](PageGeneration& g) {
    const auto n = std::to_string(g.number());
    g.attach(std::make_unique<State>(log, n));
    g.addTimer(runtime::Millis(1000), [&log, n] { log.push_back("timer " + n); });
    g.onTeardown([&log, n] { log.push_back("hook A " + n); });
    g.onTeardown([&log, n, &g] {
      log.push_back("hook B " + n + (g.attachment() ? " sees state" : " state gone"));
    });
  });
  host.pageLoaded();
  auto* first = host.generation();
  const auto firstToken = first->token();
  auto fired = first->addTimer(runtime::Millis(10), [&] { log.push_back("short timer"); });
  first->post([&] { log.push_back("posted"); });
  loop.advance(runtime::Millis(10));
  EXPECT_FALSE(first->cancelTimer(fired)) << "a fired timer is not pending";
  first->post([&] { log.push_back("posted too late"); });
  log.clear();

  EXPECT_FALSE(firstToken.isCancelled());
  host.pageLoaded();
  EXPECT_TRUE(firstToken.isCancelled()) << "blocking work polling the token can stop";
  loop.advance(runtime::Millis(1000));
  EXPECT_EQ(log, (std::vector<std::string>{"hook B 1 sees state", "hook A 1", "destroy second1",
                                           "destroy first1", "timer 2"}));
  EXPECT_EQ(host.generation()->number(), 2u);
  EXPECT_EQ(loop.pendingTimers(), 0u);

  log.clear();
  host.generation()->addTimer(runtime::Millis(5), [&] { log.push_back("never"); });
  host.pageGone();
  loop.advance(runtime::Millis(5));
  EXPECT_EQ(log, (std::vector<std::string>{"hook B 2 sees state", "hook A 2", "destroy second2",
                                           "destroy first2"}));
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(PageHostTest, OnlyTheLiveGenerationReachesThePage) {
  host.addGenerationSetup([](PageGeneration& g) { g.stream().defineStore("s"); });
  host.pageLoaded();
  host.generation()->stream().set("s", "k", 1);
  host.pageLoaded();
  host.generation()->stream().set("s", "k", 2);
  host.pageGone();
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0]["gen"], 1);
  EXPECT_EQ(sink.messages[1]["gen"], 2);
  EXPECT_EQ(sink.messages[1]["seq"], 1) << "each generation numbers its own stream";
}

} // namespace
} // namespace wrendle::client::ui
