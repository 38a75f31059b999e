// Markdown → tree must accept every input and always give a tree whose JSON form reads back
// unchanged; writing that tree and reading it again must not fail either.
#include "content/markdown.hpp"
#include "content/plain_text.hpp"
#include "content/positions.hpp"
#include "content/tree_json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace wrendle::content;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view md(reinterpret_cast<const char*>(data), size);
  Document doc = markdownToDocument(md);
  std::string json = documentToJson(doc);
  auto back = documentFromJson(json);
  if (!back || documentToJson(*back) != json) {
    std::abort(); // the reader built a tree outside the schema
  }
  Document again = markdownToDocument(documentToMarkdown(doc));
  (void)documentToJson(again);
  (void)contentText(doc);
  PositionMap map(doc);
  (void)map.positionAt(map.text().size() / 2);
  return 0;
}
