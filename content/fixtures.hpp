// Reads the example files of testdata/: "## label", input lines, ".", expected lines, ".".
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wrendle::content::testing {

struct Example {
  std::string label, input, expected;
};

inline std::string testdataPath(const std::string& name) {
  return std::string(WRENDLE_CONTENT_TESTDATA) + "/" + name;
}

inline std::vector<Example> readExamples(const std::string& name) {
  std::ifstream in(testdataPath(name));
  std::vector<Example> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) != 0) {
      continue;
    }
    Example ex;
    ex.label = line.substr(3);
    std::string* part = &ex.input;
    bool first = true;
    while (std::getline(in, line)) {
      if (line == ".") {
        if (part == &ex.expected) {
          break;
        }
        part = &ex.expected;
        first = true;
        continue;
      }
      if (!first) {
        *part += '\n';
      }
      *part += line;
      first = false;
    }
    out.push_back(std::move(ex));
  }
  return out;
}

} // namespace wrendle::content::testing
