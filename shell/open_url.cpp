#include "shell/open_url.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace wrendle::shell {

bool isOpenableUrl(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return false;
  }
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (char c : url) {
    // Control characters never belong in an address handed to another program.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return false;
    }
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

} // namespace wrendle::shell
