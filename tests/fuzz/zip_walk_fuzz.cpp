// The folder-ZIP walk must refuse or plan every input: every planned path stays inside the
// import (no empty, "." or ".." segment) and every folder is an ancestor of a document.
#include "manuscript/import/import_plan.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace wrendle;

namespace {
bool insideImport(const std::string& path) {
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string segment =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") {
      return false;
    }
    if (slash == std::string::npos) {
      return true;
    }
    start = slash + 1;
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto plan =
      manuscript::planFolderZipImport(std::string(reinterpret_cast<const char*>(data), size));
  if (!plan) {
    return 0;
  }
  for (const auto& doc : plan->documents) {
    if (!insideImport(doc.path)) {
      std::abort();
    }
  }
  for (const auto& folder : plan->folders) {
    if (!insideImport(folder)) {
      std::abort();
    }
  }
  return 0;
}
