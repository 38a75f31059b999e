#include "client/chat/partial_json.hpp"

#include <gtest/gtest.h>
#include <string>

namespace wrendle::client::chat {
namespace {

using nlohmann::json;

TEST(PartialJson, ReadsWhatHasArrivedAndClosesTheRest) {
  struct Row {
    std::string text;
    std::optional<json> expected;
  };
  const std::vector<Row> rows = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"{", json::object()},
      {R"({"title": "Chap)", json{{"title", "Chap"}}},
      {R"({"title": "Chapter 1"})", json{{"title", "Chapter 1"}}},
      {R"({"title": "A", "doc)", json{{"title", "A"}}},
      {R"({"title": "A", "documentId")", json{{"title", "A"}}},
      {R"({"title": "A", "documentId":)", json{{"title", "A"}}},
      {R"({"ids": [1, 2)", json{{"ids", {1, 2}}}},
      {R"({"ids": [1, 2,)", json{{"ids", {1, 2}}}},
      {R"({"n": 12.)", json{{"n", 12}}},
      {R"({"n": 1.5e)", json{{"n", 1.5}}},
      {R"({"n": -)", json::object()},
      {R"({"done": tr)", json{{"done", true}}},
      {R"({"done": f)", json{{"done", false}}},
      {R"({"x": nu)", json{{"x", nullptr}}},
      {R"(["a\u00)", json{"a"}},
      {R"(["a\)", json{"a"}},
      {R"(["a\n)", json{"a\n"}},
      {R"({"a": {"b": [{"c": "d)", json{{"a", {{"b", {{{"c", "d"}}}}}}}},
      {"\"caf\xC3\xA9", json("caf\xC3\xA9")},
      {"42", json(42)},
      // Not the beginning of any JSON value: nothing.
      {R"({"a" 1)", std::nullopt},
      {R"({"a": tx)", std::nullopt},
      {R"([1 2)", std::nullopt},
      {R"({"a": 1}})", std::nullopt},
      {"{'a': 1}", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(readPartialJson(row.text), row.expected) << row.text;
  }
}

TEST(PartialJson, DeepNestingIsRefusedNotOverflowed) {
  EXPECT_EQ(readPartialJson(std::string(100000, '[')), std::nullopt);
  EXPECT_EQ(readPartialJson(std::string(100, '[')),
            json::parse(std::string(99, '[') + "[]" + std::string(99, ']')));
}

} // namespace
} // namespace wrendle::client::chat
