#include "service/seeds.hpp"

#include <nlohmann/json.hpp>

namespace wrendle::service {

const char* const kEmptyDocumentJson = R"({"type":"doc","content":[{"type":"paragraph"}]})";

TextContent contentFromText(std::string_view text) {
  nlohmann::json blocks = nlohmann::json::array();
  std::string plain;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1);
    if (!line.empty()) {
      blocks.push_back(
          {{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", std::string(line)}}}}});
      if (!plain.empty())
        plain += "\n\n";
      plain += line;
    }
    start = end + 1;
  }
  if (blocks.empty())
    return {kEmptyDocumentJson, ""};
  return {nlohmann::json{{"type", "doc"}, {"content", blocks}}.dump(), plain};
}

NodeSeed briefSeed(std::string_view briefText) {
  const auto content = contentFromText(briefText);
  NodeSeed seed;
  seed.key = "brief";
  seed.title = "Project Brief";
  seed.contentJson = content.contentJson;
  seed.contentText = content.contentText;
  return seed;
}

namespace {

void addSystemFolders(std::vector<NodeSeed>& nodes) {
  static constexpr std::pair<const char*, const char*> kSystemFolders[] = {
      {"characters", "Characters"},
      {"locations", "Locations"},
      {"charter", "Charter"},
      {"sources", "Sources"},
  };
  for (const auto& [role, title] : kSystemFolders) {
    NodeSeed folder;
    folder.key = role;
    folder.nodeKind = "folder";
    folder.systemRole = role;
    folder.title = title;
    folder.contentJson = kEmptyDocumentJson;
    nodes.push_back(folder);
  }
}

NodeSeed textNode(const char* key, const char* parentKey, const char* title, const char* text,
                  const char* status = "draft") {
  const auto content = contentFromText(text);
  NodeSeed seed;
  seed.key = key;
  if (parentKey)
    seed.parentKey = parentKey;
  seed.title = title;
  seed.status = status;
  seed.contentJson = content.contentJson;
  seed.contentText = content.contentText;
  return seed;
}

NodeSeed folderNode(const char* key, const char* title) {
  NodeSeed seed;
  seed.key = key;
  seed.nodeKind = "folder";
  seed.title = title;
  seed.contentJson = kEmptyDocumentJson;
  return seed;
}

} // namespace

NewProject newProject(const std::string& name, const std::string& kind,
                      std::string_view briefText) {
  NewProject p;
  p.name = name;
  p.kind = kind;
  p.nodes.push_back(briefSeed(briefText));
  addSystemFolders(p.nodes);
  return p;
}

NewProject sampleProject() {
  NewProject p = newProject("The Salt Archive", "fiction",
                            "A harbour town keeps a record of every tide it has ever had.\n"
                            "When the archivist's apprentice finds a tide that never came, she "
                            "has one season to learn who erased it and why the sea still "
                            "remembers.\n"
                            "Promise: a quiet mystery told in short chapters, with the sea as "
                            "the oldest witness.");
  p.isSample = true;
  p.language = "en";
  p.nodes.push_back(folderNode("part-one", "Part One: Low Water"));
  p.nodes.push_back(textNode(
      "ch1", "part-one", "Chapter 1: The Tide Clock",
      "The tide clock in the archive ran eleven minutes slow, and Ines had been told never to "
      "correct it.\n"
      "Every morning she climbed the iron stairs, wrote the height of the water in the ledger, "
      "and signed her name under the names of forty years of apprentices.\n"
      "On the first Tuesday of autumn the ledger was already filled in, in a hand she did not "
      "know, for a tide that had not yet arrived."));
  p.nodes.push_back(textNode(
      "ch2", "part-one", "Chapter 2: Letters Under Glass",
      "Master Avelar kept the oldest letters under glass, where the salt could not reach them.\n"
      "\"Paper forgets,\" he said, \"but only if you let it breathe.\"\n"
      "Ines counted the letters twice. There were thirty-one. The catalogue said thirty-two."));
  p.nodes.push_back(folderNode("part-two", "Part Two: Spring Tide"));
  p.nodes.push_back(textNode(
      "ch3", "part-two", "Chapter 3: The Lantern Road",
      "The lantern road ran along the sea wall from the archive to the lighthouse, and at night "
      "it was the only road in town that was never dark.\n"
      "Someone had walked it recently: there were wet footprints on the dry stones, going one "
      "way only."));
  p.nodes.push_back(textNode("notes", nullptr, "Notes on the town",
                             "Population about two thousand; one bakery, two chapels, no "
                             "bridge.\n"
                             "The archive predates the harbour wall by a century.",
                             "material"));
  return p;
}

} // namespace wrendle::service
