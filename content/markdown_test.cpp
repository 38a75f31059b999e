#include "content/markdown.hpp"
#include "content/tree_json.hpp"

#include <gtest/gtest.h>

namespace wrendle::content {
namespace {
TEST(Markdown, Placeholder) {
  EXPECT_EQ(documentToMarkdown(emptyDocument()), "");
}
} // namespace
} // namespace wrendle::content
