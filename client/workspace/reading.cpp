#include "client/workspace/reading.hpp"

#include "content/counting.hpp"

#include <unordered_map>

namespace wrendle::client::workspace {

namespace {

std::string stringField(const json& object, const char* name, std::string fallback = {}) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

} // namespace

ReadingView combinedReading(const json& project, const std::vector<std::string>& selectedIds) {
  ReadingView view;
  auto docs = project.is_object() ? project.find("documents") : project.end();
  if (docs == project.end() || !docs->is_array())
    return view;
  std::unordered_map<std::string_view, const json*> byId;
  for (const json& record : *docs)
    if (record.is_object())
      if (auto id = record.find("id"); id != record.end() && id->is_string())
        byId.try_emplace(id->get_ref<const std::string&>(), &record);
  std::string joined;
  for (const std::string& id : selectedIds) {
    auto it = byId.find(id);
    if (it == byId.end() || stringField(*it->second, "nodeKind") == "folder")
      continue;
    const json& record = *it->second;
    ReadingDocument doc{id, stringField(record, "title"), stringField(record, "status", "draft"),
                        stringField(record, "contentText")};
    if (!view.documents.empty())
      joined += "\n\n";
    joined += doc.text;
    view.documents.push_back(std::move(doc));
  }
  content::TextCounts counts = content::countText(joined);
  view.words = counts.words;
  view.characters = counts.characters;
  return view;
}

} // namespace wrendle::client::workspace
