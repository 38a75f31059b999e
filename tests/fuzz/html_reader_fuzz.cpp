// HTML → tree must accept every input and always give a tree whose JSON form reads back.
#include "content/html.hpp"
#include "content/tree_json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace wrendle::content;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  std::string json = documentToJson(htmlToDocument(html));
  auto back = documentFromJson(json);
  if (!back || documentToJson(*back) != json) {
    std::abort(); // the reader built a tree outside the schema
  }
  return 0;
}
