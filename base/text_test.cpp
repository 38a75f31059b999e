#include "base/text.hpp"

#include <gtest/gtest.h>

namespace wrendle::text {
namespace {

TEST(Text, Utf16Length) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);
}

} // namespace
} // namespace wrendle::text
