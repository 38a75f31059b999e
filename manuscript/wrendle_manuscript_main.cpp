// wrendle-manuscript: manuscripts in and out on the command line, for authors, tests and
// benchmarks. See manuscript/README.md.
#include "manuscript/commands.hpp"

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  using namespace wrendle::manuscript;
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "import") {
    return runImportCommand(argc - 2, argv + 2);
  }
  if (command == "export") {
    return runExportCommand(argc - 2, argv + 2);
  }
  if (command == "verify") {
    return runVerifyCommand(argc - 2, argv + 2);
  }
  std::cerr << "usage: wrendle-manuscript import FILE…\n"
               "       wrendle-manuscript export --format pdf|epub|docx|markdown|html [options] "
               "-o OUT CHAPTER…\n"
               "       wrendle-manuscript verify [--page-numbers P] [--first-page-number] FILE "
               "SOURCE…\n";
  return 2;
}
