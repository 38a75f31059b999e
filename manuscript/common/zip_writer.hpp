// Writing ZIP containers in memory (project archives, and for the export half DOCX and EPUB).
#pragma once

#include "base/result.hpp"

#include <string>
#include <vector>

namespace wrendle::manuscript {

struct ZipItem {
  std::string name; // UTF-8, "/" separated
  std::string data;
  bool stored = false; // true: no compression (an EPUB's mimetype must be stored)
};

// The ZIP holding the items in the given order, each with a fixed modification time so the
// same items always give the same bytes. Fails with Internal when libzip refuses.
Result<std::string> writeZip(const std::vector<ZipItem>& items);

} // namespace wrendle::manuscript
