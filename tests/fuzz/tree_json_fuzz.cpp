// Tree JSON → tree either fails cleanly or gives a tree whose JSON form is stable; every
// converter accepts every tree the reader accepts.
#include "content/html.hpp"
#include "content/markdown.hpp"
#include "content/plain_text.hpp"
#include "content/positions.hpp"
#include "content/tree_json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace wrendle::content;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = documentFromJson(text);
  if (!doc) {
    return 0; // a documented parse failure
  }
  std::string json = documentToJson(*doc);
  auto back = documentFromJson(json);
  if (!back || documentToJson(*back) != json) {
    std::abort(); // the JSON form must read back as written
  }
  (void)markdownToDocument(documentToMarkdown(*doc));
  (void)htmlToDocument(documentToHtml(*doc));
  (void)completeFootnotes(*doc, contentText(*doc));
  PositionMap map(*doc);
  (void)map.offsetAt(map.docSize() / 2);
  return 0;
}
