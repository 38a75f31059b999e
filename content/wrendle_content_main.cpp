// wrendle-content: the content format on the command line, for reproductions and benchmarks.
//   md     tree JSON on stdin  → Markdown
//   tree   Markdown on stdin   → tree JSON
//   text   tree JSON on stdin  → contentText
//   html   tree JSON on stdin  → HTML
//   stats  plain text on stdin → text statistics as JSON
// Errors go to standard error with exit status 1; usage errors exit with 2.
#include "content/html.hpp"
#include "content/markdown.hpp"
#include "content/plain_text.hpp"
#include "content/text_stats.hpp"
#include "content/tree_json.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

using namespace wrendle::content;

namespace {

std::string readStdin() {
  std::string data;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
    data.append(buf, n);
  }
  return data;
}

int usage() {
  std::cerr << "usage: wrendle-content md|tree|text|html|stats < input\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return usage();
  }
  std::string command = argv[1];
  try {
    std::string input = readStdin();
    std::string out;
    if (command == "md" || command == "text" || command == "html") {
      auto doc = documentFromJson(input);
      if (!doc) {
        std::cerr << "wrendle-content: " << doc.error().message << "\n";
        return 1;
      }
      out = command == "md"     ? documentToMarkdown(*doc)
            : command == "html" ? documentToHtml(*doc)
                                : contentText(*doc);
    } else if (command == "tree") {
      out = documentToJson(markdownToDocument(input));
    } else if (command == "stats") {
      out = textStatsToJson(computeTextStats(input));
    } else {
      return usage();
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "wrendle-content: " << e.what() << "\n";
    return 1;
  }
}
