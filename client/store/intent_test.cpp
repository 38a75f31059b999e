#include "base/runtime/manual_loop.hpp"
#include "base/runtime/sleep.hpp"
#include "client/core_test_support.hpp"
#include "client/store/args.hpp"
#include "client/store/intent.hpp"
#include "client/store/store.hpp"
#include "client/ui/wire.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wrendle::client::store {
namespace {

using nlohmann::json;

struct Counter {
  std::int64_t total = 0;
  std::vector<std::string> labels;
};
json toJson(const Counter& c) {
  return {{"total", c.total}, {"labels", c.labels}};
}

struct TestGeneration final : ui::PageGeneration::Attachment {
  explicit TestGeneration(ui::PageGeneration& generation)
      : page(generation), counter(generation.stream(), "counter", {}) {}
  ui::PageGeneration& page;
  Store<Counter> counter;
  int handled = 0;
};

struct AddArgs {
  std::int64_t amount;
  std::optional<std::string> label;
  static Result<AddArgs> fromJson(const json& value) {
    ArgsReader in(value);
    AddArgs args{in.integer("amount"), in.optionalString("label")};
    return in.finish(std::move(args));
  }
};

Result<json> add(TestGeneration& g, AddArgs args) {
  ++g.handled;
  g.counter.change([&](Counter& c) {
    c.total += args.amount;
    if (args.label) {
      c.labels.push_back(*args.label);
    }
  });
  return json(g.counter.state().total);
}

runtime::Task<json> addLater(TestGeneration& g, AddArgs args) {
  Result<void> slept =
      co_await runtime::sleepFor(g.page.loop(), runtime::Millis(100), g.page.token());
  co_await runtime::orReturn(std::move(slept));
  co_return add(g, std::move(args));
}

struct IntentTableTest : ::testing::Test {
  IntentTableTest() {
    host.addGenerationSetup(
        [](ui::PageGeneration& page) { page.attach(std::make_unique<TestGeneration>(page)); });
    intents.add<AddArgs>("counter.add", add);
    intents.add<AddArgs>("counter.addLater", addLater);
    host.pageLoaded();
  }
  TestGeneration& generation() {
    return *static_cast<TestGeneration*>(host.generation()->attachment());
  }
  std::optional<Result<std::string>> call(const std::string& name, json args) {
    std::optional<Result<std::string>> out;
    host.handleCommand(name, std::move(args),
                       [&out](Result<std::string> r) { out = std::move(r); });
    return out;
  }

  runtime::ManualLoop loop;
  testing::RecordingSink sink;
  ui::PageHost host{loop, sink};
  IntentTable<TestGeneration> intents{host};
};

TEST_F(IntentTableTest, ArgumentsAreCheckedBeforeTheHandlerRuns) {
  struct Row {
    const char* label;
    json args;
    const char* error; // nullptr: accepted
  };
  const Row rows[] = {
      {"amount only", {{"gen", 1}, {"amount", 2}}, nullptr},
      {"null label reads as absent", {{"gen", 1}, {"amount", 2}, {"label", nullptr}}, nullptr},
      {"missing amount", {{"gen", 1}}, "counter.add: `amount` must be an integer"},
      {"amount as text", {{"gen", 1}, {"amount", "2"}}, "counter.add: `amount` must be an integer"},
      {"fractional amount",
       {{"gen", 1}, {"amount", 2.5}},
       "counter.add: `amount` must be an integer"},
      {"label not text",
       {{"gen", 1}, {"amount", 1}, {"label", 3}},
       "counter.add: `label` must be a string"},
      {"first problem wins",
       {{"gen", 1}, {"label", 3}},
       "counter.add: `amount` must be an integer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const int before = generation().handled;
    auto answer = call("counter.add", row.args);
    ASSERT_TRUE(answer.has_value());
    if (row.error == nullptr) {
      EXPECT_TRUE(answer->ok()) << answer->error().message;
      EXPECT_EQ(generation().handled, before + 1);
    } else {
      ASSERT_FALSE(answer->ok());
      EXPECT_EQ(answer->error().kind, ErrorKind::Invalid);
      EXPECT_EQ(answer->error().message, row.error);
      EXPECT_EQ(generation().handled, before) << "the handler never saw the bad arguments";
    }
  }
}

TEST_F(IntentTableTest, TheStorePublishesOnlyWhatChanged) {
  ASSERT_TRUE(call("counter.add", {{"gen", 1}, {"amount", 5}, {"label", "a"}})->ok());
  ASSERT_TRUE(call("counter.add", {{"gen", 1}, {"amount", 0}})->ok());
  ASSERT_EQ(sink.messages.size(), 1u) << "adding nothing changes nothing and sends nothing";
  EXPECT_EQ(generation().counter.state().total, 5);
  const json& patch = sink.messages[0];
  EXPECT_EQ(patch["ops"], (json::array({{{"op", "set"}, {"key", "labels"}, {"value", {"a"}}},
                                        {{"op", "set"}, {"key", "total"}, {"value", 5}}})));
}

TEST_F(IntentTableTest, TaskIntentsAnswerLaterAndEndWithTheirPage) {
  auto answer = call("counter.addLater", {{"gen", 1}, {"amount", 3}});
  EXPECT_FALSE(answer.has_value());
  std::optional<Result<std::string>> later;
  host.handleCommand("counter.addLater", json{{"gen", 1}, {"amount", 4}},
                     [&later](Result<std::string> r) { later = std::move(r); });
  loop.advance(runtime::Millis(100));
  ASSERT_TRUE(later.has_value());
  ASSERT_TRUE(later->ok()) << later->error().message;
  EXPECT_EQ(json::parse(later->value())["result"], 7);

  std::optional<Result<std::string>> cut;
  host.handleCommand("counter.addLater", json{{"gen", 1}, {"amount", 1}},
                     [&cut](Result<std::string> r) { cut = std::move(r); });
  host.pageLoaded();
  loop.advance(runtime::Millis(100));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->error().message, ui::kStalePageGeneration);
}

} // namespace
} // namespace wrendle::client::store
