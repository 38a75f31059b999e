// Store-shape fixtures, for tests: what a store publishes, written down once per store in
// client/ui/testdata/stores/<store>.json as
//   {"store": "<name>", "samples": {"<label>": <published value>, ...}}
// The store's C++ test builds sample states and compares toJson of each with the file; the
// page's suite (ui/src/protocol/stores.test.ts) checks every sample against the page's shape of
// that store. A field renamed on one side fails one of the two suites.
//
// With WRENDLE_UPDATE_FIXTURES=1 in the environment the test writes the file instead of
// comparing (then review the diff and run the page's suite).
#pragma once

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef WRENDLE_STORE_SHAPE_DIR
#error "tests that use store_shape.hpp define WRENDLE_STORE_SHAPE_DIR"
#endif

namespace wrendle::client::store::testing {

using Samples = std::vector<std::pair<std::string, nlohmann::json>>;

inline void expectStoreShape(const std::string& store, const Samples& samples) {
  nlohmann::json fixture = {{"store", store}, {"samples", nlohmann::json::object()}};
  for (const auto& [label, value] : samples) {
    fixture["samples"][label] = value;
  }
  const std::string path = std::string(WRENDLE_STORE_SHAPE_DIR) + "/" + store + ".json";
  const char* update = std::getenv("WRENDLE_UPDATE_FIXTURES");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path) << fixture.dump(2) << "\n";
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path << " is missing: run with WRENDLE_UPDATE_FIXTURES=1 to write it";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(nlohmann::json::parse(text.str(), nullptr, false), fixture)
      << path << " differs from what the store publishes; run with WRENDLE_UPDATE_FIXTURES=1 "
      << "to rewrite it and check the page's shape of the store";
}

} // namespace wrendle::client::store::testing
