#include "shell/open_url.hpp"

#include <gtest/gtest.h>
#include <string>

namespace wrendle::shell {
namespace {

TEST(OpenUrl, OnlyWebMailAndPhoneAddresses) {
  struct Row {
    std::string_view url;
    bool openable;
  } rows[] = {
      {"https://example.org/help", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:author@example.org", true},
      {"tel:+441234567890", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"smb://server/share", false},
      {"/relative/path", false},
      {":nothing", false},
      {"", false},
      {"https://example.org/\nsecond-line", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.url));
    EXPECT_EQ(isOpenableUrl(row.url), row.openable);
  }
}

} // namespace
} // namespace wrendle::shell
