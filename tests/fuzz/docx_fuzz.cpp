// DOCX → document must refuse or convert every input, and a converted document must be a tree
// inside the schema whose JSON form reads back unchanged.
#include "content/tree_json.hpp"
#include "manuscript/import/convert_docx.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace wrendle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc =
      manuscript::convertDocx("fuzz.docx", std::string(reinterpret_cast<const char*>(data), size));
  if (!doc) {
    return 0;
  }
  const std::string json = content::documentToJson(doc->content);
  auto back = content::documentFromJson(json);
  if (!back || content::documentToJson(*back) != json || doc->title.empty()) {
    std::abort();
  }
  return 0;
}
