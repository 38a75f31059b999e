#include "manuscript/commands.hpp"

#include <iostream>

namespace wrendle::manuscript {

int runImportCommand(int, char**) {
  std::cerr << "wrendle-manuscript import: not built yet\n";
  return 1;
}

} // namespace wrendle::manuscript
