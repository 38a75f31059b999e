// wrendle-manuscript import FILE…
#include "base/json.hpp"
#include "base/text.hpp"
#include "content/tree_json.hpp"
#include "manuscript/commands.hpp"
#include "manuscript/import/read_file.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace wrendle::manuscript {
namespace {

Result<std::string> readWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fail(Error::io("The file cannot be opened."));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    return fail(Error::io("The file cannot be read."));
  }
  return std::move(bytes).str();
}

// {"path":…,"title":…,"contentJson":{…},"contentText":…} on one line.
std::string outputLine(std::string_view path, const ImportedDocument& doc) {
  std::string line = "{\"path\":";
  appendJsonString(line, text::toValidUtf8(path));
  line += ",\"title\":";
  appendJsonString(line, doc.title);
  line += ",\"contentJson\":";
  line += content::documentToJson(doc.content);
  line += ",\"contentText\":";
  appendJsonString(line, doc.contentText);
  line += "}\n";
  return line;
}

} // namespace

int runImportCommand(int argc, char** argv) {
  if (argc < 1) {
    std::cerr << "usage: wrendle-manuscript import FILE…\n";
    return 2;
  }
  int converted = 0;
  for (int i = 0; i < argc; ++i) {
    const char* path = argv[i];
    Result<std::string> bytes = readWholeFile(path);
    if (!bytes.ok()) {
      std::cerr << path << ": " << bytes.error().message << "\n";
      continue;
    }
    FileConversion conversion = convertLooseFile(path, std::move(*bytes));
    if (const auto* skip = std::get_if<ImportSkip>(&conversion)) {
      std::cerr << path << ": " << skip->reason << "\n";
      continue;
    }
    std::cout << outputLine(path, std::get<ImportedDocument>(conversion));
    ++converted;
  }
  std::cout.flush();
  return converted > 0 ? 0 : 1;
}

} // namespace wrendle::manuscript
