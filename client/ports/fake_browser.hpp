// FakeBrowser: the Browser of tests; remembers each address it was asked to open.
#pragma once

#include "client/ports/browser.hpp"

#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::ports {

class FakeBrowser final : public Browser {
public:
  std::vector<std::string> opened; // addresses that passed the check, in order
  std::optional<Error> openError;  // when set, open() fails with it after the check

private:
  Result<void> openImpl(std::string url) override {
    if (openError) {
      return *openError;
    }
    opened.push_back(std::move(url));
    return {};
  }
};

} // namespace wrendle::client::ports
