#include "manuscript/commands.hpp"

#include <iostream>

namespace wrendle::manuscript {

int runExportCommand(int, char**) {
  std::cerr << "wrendle-manuscript export: not built yet\n";
  return 1;
}

int runVerifyCommand(int, char**) {
  std::cerr << "wrendle-manuscript verify: not built yet\n";
  return 1;
}

} // namespace wrendle::manuscript
