#include "base/json.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace wrendle {
namespace {

TEST(Json, NumbersAsJavaScriptWritesThem) {
  struct Row {
    double value;
    const char* expected;
  };
  const Row rows[] = {
      {1.0, "1"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {123e-20, "1.23e-18"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {100.0, "100"},
      {2.5e20, "250000000000000000000"},
      {0.000123, "0.000123"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(jsNumberToString(row.value), row.expected);
    EXPECT_EQ(dumpJs(json(row.value)), row.expected);
  }
  EXPECT_EQ(jsNumberToString(std::nan("")), "NaN");
  EXPECT_EQ(jsNumberToString(-std::numeric_limits<double>::infinity()), "-Infinity");
  EXPECT_EQ(dumpJs(json::array({std::nan(""), std::numeric_limits<double>::infinity()})),
            "[null,null]");
}

TEST(Json, DumpJsWritesStructureLikeStringify) {
  ordered_json j = {{"b", 1}, {"a", {1, 2.5, "x\n\"\x01", nullptr, true}}, {"e", json::object()}};
  EXPECT_EQ(dumpJs(j), R"({"b":1,"a":[1,2.5,"x\n\"\u0001",null,true],"e":{}})");
  EXPECT_EQ(dumpJs(json::parse(R"({"b":1,"a":2})")), R"({"a":2,"b":1})");
  EXPECT_EQ(dumpJs(json(std::string("bad \xff byte"))), "\"bad \xEF\xBF\xBD byte\"");
  EXPECT_EQ(dumpJs(json(std::uint64_t(18446744073709551615ull))), "18446744073709551615");
}

TEST(Json, ParseNeverThrows) {
  struct Row {
    const char* text;
    bool ok;
    const char* label;
  };
  const Row rows[] = {
      {R"({"a":[1,2,{"b":null}]})", true, "nested"},
      {"", false, "empty"},
      {"{", false, "truncated"},
      {"{\"a\":1,}", false, "trailing comma"},
      {"\"\xff\"", false, "invalid UTF-8 in a string"},
      {"[1] x", false, "trailing garbage"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto r = parseJson(row.text);
    EXPECT_EQ(r.ok(), row.ok);
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, ErrorKind::Invalid);
      EXPECT_EQ(r.error().message.rfind("invalid JSON: ", 0), 0u) << r.error().message;
    }
  }
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parseJson(deep).ok());
  std::string fine(kMaxJsonDepth, '[');
  fine += std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parseJson(fine).ok());
  // Brackets inside strings do not count as nesting.
  EXPECT_TRUE(parseJson("[\"" + std::string(1000, '[') + "\"]").ok());
  auto ordered = parseOrderedJson(R"({"z":1,"a":2})");
  ASSERT_TRUE(ordered.ok());
  EXPECT_EQ(dumpJson(*ordered), R"({"z":1,"a":2})");
}

TEST(Json, DumpReplacesInvalidUtf8) {
  json j = std::string("a\xc3");
  EXPECT_EQ(dumpJson(j), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, TypedGettersNameTheField) {
  const json obj = json::parse(
      R"({"title":"T","count":3,"big":3.0,"frac":1.5,"flag":true,"items":[1],"meta":{},"none":null})");
  EXPECT_EQ(*requireString(obj, "title"), "T");
  EXPECT_EQ(*requireInt(obj, "count"), 3);
  EXPECT_EQ(*requireInt(obj, "big"), 3);
  EXPECT_EQ(*requireNumber(obj, "frac"), 1.5);
  EXPECT_TRUE(*requireBool(obj, "flag"));
  EXPECT_EQ((*requireArray(obj, "items"))->size(), 1u);
  EXPECT_TRUE((*requireObject(obj, "meta"))->is_object());
  EXPECT_FALSE(optionalString(obj, "none")->has_value());
  EXPECT_FALSE(optionalInt(obj, "absent")->has_value());
  EXPECT_EQ(**optionalBool(obj, "flag"), true);

  struct Row {
    Result<void> outcome;
    const char* message;
  };
  auto drop = [](auto r) -> Result<void> {
    if (r.ok()) {
      return {};
    }
    return r.error();
  };
  const Row rows[] = {
      {drop(requireString(obj, "missing")), "field \"missing\" is missing"},
      {drop(requireString(obj, "count")), "field \"count\" must be a string"},
      {drop(requireInt(obj, "frac")), "field \"frac\" must be an integer"},
      {drop(requireInt(obj, "title")), "field \"title\" must be an integer"},
      {drop(requireBool(obj, "count")), "field \"count\" must be true or false"},
      {drop(requireArray(obj, "meta")), "field \"meta\" must be an array"},
      {drop(requireObject(obj, "items")), "field \"items\" must be an object"},
      {drop(optionalString(obj, "count")), "field \"count\" must be a string"},
      {drop(requireString(json::array(), "x")), "expected a JSON object"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    ASSERT_FALSE(row.outcome.ok());
    EXPECT_EQ(row.outcome.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(row.outcome.error().message, row.message);
  }
}

} // namespace
} // namespace wrendle
