#include "service/chat/tools.hpp"

#include "service/http_util.hpp"
#include "service/store/rules.hpp"

#include <algorithm>
#include <cctype>

namespace wrendle::service::chat {
namespace {

using nlohmann::json;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string stringMember(const json& input, const char* key) {
  if (!input.is_object())
    return "";
  auto it = input.find(key);
  return it != input.end() && it->is_string() ? it->get<std::string>() : "";
}

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The longest prefix of `text` of at most `bytes` bytes that does not split a character.
std::string_view utf8Prefix(std::string_view text, size_t bytes) {
  if (text.size() <= bytes)
    return text;
  while (bytes > 0 && continuation(static_cast<unsigned char>(text[bytes])))
    --bytes;
  return text.substr(0, bytes);
}

json schema(json properties, std::vector<std::string> required = {}) {
  return {{"type", "object"}, {"properties", std::move(properties)}, {"required", required}};
}

} // namespace

std::vector<size_t> findAll(std::string_view text, std::string_view needle) {
  std::vector<size_t> at;
  if (needle.empty())
    return at;
  const std::string hay = lower(text);
  const std::string pin = lower(needle);
  for (size_t i = hay.find(pin); i != std::string::npos; i = hay.find(pin, i + pin.size()))
    at.push_back(i);
  return at;
}

std::string passageAround(std::string_view text, size_t at, size_t length, size_t radius) {
  size_t from = at > radius ? at - radius : 0;
  size_t to = std::min(text.size(), at + length + radius);
  while (from > 0 && from < at && !std::isspace(static_cast<unsigned char>(text[from - 1])))
    ++from;
  while (to < text.size() && to > at + length &&
         !std::isspace(static_cast<unsigned char>(text[to])))
    --to;
  while (from > 0 && continuation(static_cast<unsigned char>(text[from])))
    ++from;
  while (to < text.size() && continuation(static_cast<unsigned char>(text[to])))
    ++to;
  std::string out;
  if (from > 0)
    out += "…";
  std::string middle(text.substr(from, to - from));
  std::replace(middle.begin(), middle.end(), '\n', ' ');
  out += trimmed(middle);
  if (to < text.size())
    out += "…";
  return out;
}

std::vector<ModelTool> ProjectTools::definitions() {
  return {
      {"list_documents",
       "Lists the project's documents and folders with their titles, ids, statuses and word "
       "counts.",
       schema(json::object())},
      {"read_document",
       "Reads the whole text of one document of the project, by id (or by exact title).",
       schema({{"documentId", {{"type", "string"}}}, {"title", {{"type", "string"}}}})},
      {"search_project",
       "Finds where a word, name or phrase occurs in the project's documents (case-insensitive) "
       "and quotes the passages.",
       schema({{"query", {{"type", "string"}}}}, {"query"})},
      {"get_project_memory",
       "Reads what the project keeps about itself: its brief and the author's open notes.",
       schema({{"kind", {{"type", "string"}, {"enum", {"brief", "notes", "all"}}}}})},
  };
}

std::string ProjectTools::statusText(const std::string& name, const json& input) {
  if (name == "list_documents")
    return "Checking the document map";
  if (name == "read_document")
    return "Reading “" + stringMember(input, "title") + "”";
  if (name == "search_project")
    return "Searching the project for “" + stringMember(input, "query") + "”";
  if (name == "get_project_memory")
    return "Consulting project memory";
  return "Working";
}

std::string ProjectTools::contextLabel(const std::string& name, const json& input) {
  if (name == "list_documents")
    return "Document map";
  if (name == "read_document")
    return stringMember(input, "title").empty() ? "Document" : stringMember(input, "title");
  if (name == "search_project")
    return "Search: " + stringMember(input, "query");
  if (name == "get_project_memory")
    return "Project memory";
  return name;
}

bool ProjectTools::needsApproval(const std::string& name, const json& input) {
  if (name != "read_document")
    return false;
  auto doc = findDocument(input);
  return doc && countWords(doc->contentText) > kApprovalWords;
}

Result<json> ProjectTools::run(const std::string& name, const json& input) {
  if (name == "list_documents")
    return listDocuments();
  if (name == "read_document")
    return readDocument(input);
  if (name == "search_project")
    return searchProject(input);
  if (name == "get_project_memory")
    return projectMemory(input);
  return Error::invalid("There is no tool named " + name + ".");
}

Result<Document> ProjectTools::findDocument(const json& input) {
  const std::string id = stringMember(input, "documentId");
  const std::string title = stringMember(input, "title");
  auto docs = store_.documents().listDocuments(accountId_, projectId_);
  if (!docs)
    return docs.error();
  for (auto& d : *docs)
    if (d.nodeKind == "document" && !id.empty() && d.id == id)
      return std::move(d);
  for (auto& d : *docs)
    if (d.nodeKind == "document" && id.empty() && !title.empty() && lower(d.title) == lower(title))
      return std::move(d);
  return Error::notFound("That document is not in this project.");
}

Result<json> ProjectTools::listDocuments() {
  auto docs = store_.documents().listDocuments(accountId_, projectId_);
  if (!docs)
    return docs.error();
  json list = json::array();
  int64_t documents = 0, folders = 0, words = 0;
  for (const auto& d : *docs) {
    const int64_t w = d.nodeKind == "document" ? countWords(d.contentText) : 0;
    (d.nodeKind == "folder" ? folders : documents) += 1;
    words += w;
    list.push_back({{"id", d.id},
                    {"title", d.title},
                    {"nodeKind", d.nodeKind},
                    {"parentId", d.parentId ? json(*d.parentId) : json()},
                    {"status", d.status},
                    {"words", w}});
  }
  return json{{"documents", std::move(list)},
              {"documentCount", documents},
              {"folderCount", folders},
              {"totalWords", words}};
}

Result<json> ProjectTools::readDocument(const json& input) {
  auto doc = findDocument(input);
  if (!doc)
    return doc.error();
  const std::string_view text = utf8Prefix(doc->contentText, kMaxReadBytes);
  return json{{"documentId", doc->id},
              {"title", doc->title},
              {"words", countWords(doc->contentText)},
              {"text", std::string(text)},
              {"truncated", text.size() < doc->contentText.size()}};
}

Result<json> ProjectTools::searchProject(const json& input) {
  const std::string query = trimmed(stringMember(input, "query"));
  if (query.empty())
    return Error::invalid("search_project needs a query.");
  auto docs = store_.documents().listDocuments(accountId_, projectId_);
  if (!docs)
    return docs.error();
  json hits = json::array();
  int64_t total = 0;
  for (const auto& d : *docs) {
    if (d.nodeKind != "document")
      continue;
    const auto at = findAll(d.contentText, query);
    const auto inTitle = findAll(d.title, query);
    if (at.empty() && inTitle.empty())
      continue;
    json passages = json::array();
    for (size_t i = 0; i < at.size() && i < kMaxPassagesPerDocument; ++i)
      passages.push_back(passageAround(d.contentText, at[i], query.size()));
    total += static_cast<int64_t>(at.size());
    hits.push_back({{"documentId", d.id},
                    {"title", d.title},
                    {"count", at.size()},
                    {"titleMatch", !inTitle.empty()},
                    {"passages", std::move(passages)}});
  }
  return json{{"query", query}, {"matchCount", total}, {"documents", std::move(hits)}};
}

Result<json> ProjectTools::projectMemory(const json& input) {
  std::string kind = stringMember(input, "kind");
  if (kind != "brief" && kind != "notes")
    kind = "all";
  auto projects = store_.projects().loadProjects(accountId_, projectId_);
  if (!projects)
    return projects.error();
  if (projects->empty())
    return Error::notFound("No project " + projectId_);
  const Project& p = projects->front();
  json out{{"kind", kind},
           {"project", {{"name", p.name}, {"kind", p.kind}, {"language", p.language}}}};
  if (kind != "notes") {
    out["brief"] = nullptr;
    for (const auto& d : p.documents)
      if (d.systemRole == "brief" && !trimmed(d.contentText).empty())
        out["brief"] = std::string(utf8Prefix(d.contentText, kMaxReadBytes));
  }
  if (kind != "brief") {
    json notes = json::array();
    for (const auto& a : p.annotations) {
      if (a.state != "open")
        continue;
      std::string title;
      for (const auto& d : p.documents)
        if (d.id == a.documentId)
          title = d.title;
      notes.push_back({{"document", title}, {"quote", a.quote}, {"body", a.body}});
    }
    out["notes"] = std::move(notes);
  }
  return out;
}

} // namespace wrendle::service::chat
