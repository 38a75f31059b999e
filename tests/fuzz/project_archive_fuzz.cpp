// Project archive import must refuse or read every input; what it reads must write and read
// back to the same project.
#include "manuscript/import/project_archive.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace wrendle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive =
      manuscript::readProjectArchive(std::string(reinterpret_cast<const char*>(data), size));
  if (!archive) {
    return 0;
  }
  auto zip = manuscript::writeProjectArchive(*archive);
  if (!zip) {
    std::abort();
  }
  auto again = manuscript::readProjectArchive(*zip);
  if (!again || again->nodes.size() != archive->nodes.size() ||
      again->annotations.size() != archive->annotations.size() || again->name != archive->name) {
    std::abort();
  }
  return 0;
}
