// Assistant text → blocks must accept every input in both modes and always answer a tree of the
// documented schema that can be written as JSON. The input's first byte picks the mode.
#include "client/chat/assistant_text.hpp"
#include "client/chat/assistant_text_check.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace wrendle::client::chat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  bool streaming = (data[0] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  nlohmann::json blocks = assistantBlocks(text, streaming);
  if (!blockTreeFault(blocks).empty()) {
    std::abort(); // a node or member outside the schema reached the page
  }
  (void)blocks.dump(); // throws (and stops the fuzzer) on text that is not UTF-8
  return 0;
}
