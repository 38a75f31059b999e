#include "client/ui/page_stream.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wrendle::client::ui {
namespace {

using nlohmann::json;

// What the page holds after applying `ops` to `value`.
json applyOps(json value, const json& ops) {
  for (const auto& op : ops) {
    if (op["op"] == "set") {
      value[op["key"].get<std::string>()] = op["value"];
    } else if (op["op"] == "delete") {
      value.erase(op["key"].get<std::string>());
    } else {
      value = op["value"];
    }
  }
  return value;
}

struct Recorder {
  std::vector<json> messages;
  std::function<void(std::string)> sink() {
    return [this](std::string text) { messages.push_back(json::parse(text)); };
  }
};

TEST(PageStream, ImmediateChangesSendOnlyWhatChanged) {
  struct Row {
    const char* label;
    json initial;
    std::function<void(PageStream&)> change;
    json expectedOps; // null: nothing sent
  };
  const json doc = {{"title", "One"}, {"words", 10}};
  const std::vector<Row> rows = {
      {"set a new key", json::object(), [&](PageStream& s) { s.set("st", "d1", doc); },
       json::array({{{"op", "set"}, {"key", "d1"}, {"value", doc}}})},
      {"set an equal record",
       {{"d1", doc}},
       [&](PageStream& s) { s.set("st", "d1", doc); },
       nullptr},
      {"set a changed record",
       {{"d1", doc}},
       [](PageStream& s) {
         s.set("st", "d1", {{"title", "Two"}});
       },
       json::array({{{"op", "set"}, {"key", "d1"}, {"value", {{"title", "Two"}}}}})},
      {"erase a present key",
       {{"d1", doc}},
       [](PageStream& s) { s.erase("st", "d1"); },
       json::array({{{"op", "delete"}, {"key", "d1"}}})},
      {"erase a missing key", {{"d1", doc}}, [](PageStream& s) { s.erase("st", "d9"); }, nullptr},
      {"replace object with object sends changed keys only",
       {{"a", 1}, {"b", 2}, {"c", 3}},
       [](PageStream& s) {
         s.replace("st", {{"a", 1}, {"b", 20}, {"d", 4}});
       },
       json::array({{{"op", "set"}, {"key", "b"}, {"value", 20}},
                    {{"op", "set"}, {"key", "d"}, {"value", 4}},
                    {{"op", "delete"}, {"key", "c"}}})},
      {"replace with an equal value",
       {{"a", 1}},
       [](PageStream& s) {
         s.replace("st", {{"a", 1}});
       },
       nullptr},
      {"replace a non-object", json::array({1, 2}),
       [](PageStream& s) {
         s.replace("st", json::array({1, 3}));
       },
       json::array({{{"op", "replace"}, {"value", {1, 3}}}})},
      {"replace an object by null",
       {{"a", 1}},
       [](PageStream& s) { s.replace("st", nullptr); },
       json::array({{{"op", "replace"}, {"value", nullptr}}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Recorder out;
    PageStream stream(4, out.sink());
    stream.defineStore("st", row.initial);
    row.change(stream);
    if (row.expectedOps.is_null()) {
      EXPECT_TRUE(out.messages.empty());
      EXPECT_EQ(stream.seq(), 0u);
      continue;
    }
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(
        out.messages[0],
        (json{
            {"kind", "patch"}, {"gen", 4}, {"seq", 1}, {"store", "st"}, {"ops", row.expectedOps}}));
  }
}

TEST(PageStream, PatchesAndEventsShareOneNumbering) {
  Recorder out;
  PageStream stream(1, out.sink());
  stream.defineStore("a");
  stream.defineStore("b");
  stream.set("a", "k", 1);
  stream.event("wrendle:offline-flushed", {{"count", 2}});
  stream.set("b", "k", 2);
  ASSERT_EQ(out.messages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out.messages[i]["seq"], i + 1);
  }
  EXPECT_EQ(out.messages[1], (json{{"kind", "event"},
                                   {"gen", 1},
                                   {"seq", 2},
                                   {"event", "wrendle:offline-flushed"},
                                   {"detail", {{"count", 2}}}}));
  EXPECT_EQ(stream.snapshot(),
            (json{{"gen", 1}, {"seq", 3}, {"stores", {{"a", {{"k", 1}}}, {"b", {{"k", 2}}}}}}));
}

TEST(PageStream, KeepsRecentEventsForAPageThatLostMessages) {
  Recorder out;
  PageStream stream(1, out.sink());
  stream.defineStore("a");
  stream.event("e", 1);    // seq 1
  stream.set("a", "k", 1); // seq 2
  stream.event("e", 3);    // seq 3
  EXPECT_EQ(stream.eventsAfter(0), json::array({out.messages[0], out.messages[2]}));
  EXPECT_EQ(stream.eventsAfter(1), json::array({out.messages[2]}));
  EXPECT_EQ(stream.eventsAfter(3), json::array());

  const auto total = PageStream::kEventReplayLimit + 5;
  for (std::size_t i = 0; i < total; ++i) {
    stream.event("many", i);
  }
  auto kept = stream.eventsAfter(0);
  ASSERT_EQ(kept.size(), PageStream::kEventReplayLimit);
  EXPECT_EQ(kept.back()["detail"], total - 1);
  EXPECT_EQ(kept.front()["detail"], total - PageStream::kEventReplayLimit);
}

// A coalesced store sends its first change at once and merges what follows until the page
// acknowledges; the merged patch is the difference between what the page holds and the value now.
TEST(PageStream, CoalescedChangesMergeUntilAcknowledged) {
  struct Row {
    const char* label;
    json initial;
    std::function<void(PageStream&)> whileUnacked;
    json expectedOps; // of the patch sent on ack; null: nothing sent
  };
  const std::vector<Row> rows = {
      {"repeated sets of one key send the last",
       {{"m1", "a"}},
       [](PageStream& s) {
         s.set("chat", "m1", "abc");
         s.set("chat", "m1", "abcd");
       },
       json::array({{{"op", "set"}, {"key", "m1"}, {"value", "abcd"}}})},
      {"a change undone sends nothing",
       {{"m1", "a"}},
       [](PageStream& s) {
         s.set("chat", "m1", "zz");
         s.set("chat", "m1", "ab"); // the value the first patch sent
       },
       nullptr},
      {"a key added then erased sends nothing",
       {{"m1", "a"}},
       [](PageStream& s) {
         s.set("chat", "m2", "x");
         s.erase("chat", "m2");
       },
       nullptr},
      {"an erased key is deleted",
       {{"m1", "a"}},
       [](PageStream& s) { s.erase("chat", "m1"); },
       json::array({{{"op", "delete"}, {"key", "m1"}}})},
      {"replace after keyed changes diffs against the page's value",
       {{"m1", "a"}, {"m2", "b"}},
       [](PageStream& s) {
         s.set("chat", "m2", "changed");
         s.erase("chat", "m1");
         s.replace("chat", {{"m1", "ab"}, {"m3", "c"}});
       },
       // The page holds {m1: "ab", m2: "b"}: m1 is unchanged for it.
       json::array(
           {{{"op", "set"}, {"key", "m3"}, {"value", "c"}}, {{"op", "delete"}, {"key", "m2"}}})},
      {"keyed changes after a replace stay merged",
       {{"m1", "a"}},
       [](PageStream& s) {
         s.replace("chat", {{"m9", 1}});
         s.set("chat", "m9", 2);
       },
       json::array(
           {{{"op", "set"}, {"key", "m9"}, {"value", 2}}, {{"op", "delete"}, {"key", "m1"}}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Recorder out;
    PageStream stream(2, out.sink());
    stream.defineStore("chat", row.initial, StoreMode::Coalesced);
    stream.set("chat", "m1", "ab");
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0]["ack"], true);
    EXPECT_EQ(out.messages[0]["seq"], 1);

    row.whileUnacked(stream);
    EXPECT_EQ(out.messages.size(), 1u) << "nothing more before the ack";

    EXPECT_TRUE(stream.ack(1));
    json page = row.initial;
    for (const auto& m : out.messages) {
      page = applyOps(page, m["ops"]);
    }
    EXPECT_EQ(page, stream.value("chat")) << "the page ends up with the core's value";
    if (row.expectedOps.is_null()) {
      EXPECT_EQ(out.messages.size(), 1u);
      continue;
    }
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[1], (json{{"kind", "patch"},
                                     {"gen", 2},
                                     {"seq", 2},
                                     {"store", "chat"},
                                     {"ops", row.expectedOps},
                                     {"ack", true}}));
  }
}

TEST(PageStream, AcksThatMatchNothingChangeNothing) {
  Recorder out;
  PageStream stream(1, out.sink());
  stream.defineStore("chat", json::object(), StoreMode::Coalesced);
  stream.defineStore("plain");
  stream.set("plain", "k", 1); // seq 1: not coalesced, needs no ack
  stream.set("chat", "m", 1);  // seq 2
  stream.set("chat", "m", 2);  // pending
  EXPECT_FALSE(stream.ack(1));
  EXPECT_FALSE(stream.ack(3));
  EXPECT_EQ(out.messages.size(), 2u);
  EXPECT_TRUE(stream.ack(2));
  EXPECT_FALSE(stream.ack(2)) << "a repeated ack";
  ASSERT_EQ(out.messages.size(), 3u);
  EXPECT_EQ(out.messages[2]["seq"], 3);
}

TEST(PageStream, SnapshotCarriesPendingChangesAndClearsTheAck) {
  Recorder out;
  PageStream stream(1, out.sink());
  stream.defineStore("chat", json::object(), StoreMode::Coalesced);
  stream.set("chat", "m", 1);
  stream.set("chat", "m", 2);
  auto snap = stream.snapshot();
  EXPECT_EQ(snap, (json{{"gen", 1}, {"seq", 1}, {"stores", {{"chat", {{"m", 2}}}}}}));
  // The page holds the snapshot: the next change goes out at once, the old ack is void.
  stream.set("chat", "m", 3);
  ASSERT_EQ(out.messages.size(), 2u);
  EXPECT_EQ(out.messages[1]["ops"], json::array({{{"op", "set"}, {"key", "m"}, {"value", 3}}}));
  EXPECT_FALSE(stream.ack(1));
}

TEST(PageStream, WhenReflectedWaitsForPendingCoalescedChanges) {
  Recorder out;
  std::vector<Result<std::uint64_t>> answers;
  auto record = [&](Result<std::uint64_t> r) { answers.push_back(std::move(r)); };
  {
    PageStream stream(1, out.sink());
    stream.defineStore("chat", json::object(), StoreMode::Coalesced);
    stream.defineStore("plain");

    stream.set("plain", "k", 1);
    stream.whenReflected(record); // nothing pending: at once
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value(), 1u);

    stream.set("chat", "m", 1); // seq 2, sent at once
    stream.whenReflected(record);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].value(), 2u);

    stream.set("chat", "m", 2); // pending
    stream.whenReflected(record);
    stream.set("plain", "k", 2); // seq 3
    EXPECT_EQ(answers.size(), 2u) << "waits for the pending chat patch";
    stream.ack(2); // chat patch goes out as seq 4
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].value(), 4u);

    stream.set("chat", "m", 3); // pending behind seq 4
    stream.whenReflected(record);
    (void)stream.snapshot();
    ASSERT_EQ(answers.size(), 4u) << "a snapshot reflects everything";
    EXPECT_EQ(answers[3].value(), 4u);

    stream.set("chat", "m", 4); // seq 5 at once: the snapshot cleared the ack
    stream.set("chat", "m", 5); // pending
    stream.whenReflected(record);
    EXPECT_EQ(answers.size(), 4u);
  }
  ASSERT_EQ(answers.size(), 5u) << "the stream ended: the waiter fails";
  ASSERT_FALSE(answers[4].ok());
  EXPECT_EQ(answers[4].error().message, "stale page generation");
}

} // namespace
} // namespace wrendle::client::ui
