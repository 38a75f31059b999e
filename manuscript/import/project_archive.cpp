// Project archive writing and reading.
//
// Writing: file names for every node (numbered among their siblings so order and uniqueness
// survive any title), Markdown copies, then project.json.
// Reading: 1. open the ZIP under its limits and find the one project.json; 2. parse it;
// 3. validate every field, the key graph (parents known and earlier, no cycles, depth) and
// every content tree, collecting one clear error; 4. answer the whole value.
#include "manuscript/import/project_archive.hpp"

#include "base/text.hpp"
#include "content/markdown.hpp"
#include "content/tree_json.hpp"
#include "manuscript/common/zip_reader.hpp"
#include "manuscript/common/zip_writer.hpp"
#include "manuscript/import/imported_document.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

namespace wrendle::manuscript {
namespace {

constexpr const char* kFormat = "wrendle-project-archive";
constexpr int kVersion = 1;
constexpr const char* kProjectJson = "project.json";

constexpr std::string_view kNodeKinds[] = {"document", "folder"};
constexpr std::string_view kStatuses[] = {"draft", "canon", "material"};
constexpr std::string_view kStates[] = {"open", "resolved", "ignored"};
constexpr std::string_view kSystemRoles[] = {"characters", "locations", "charter", "sources",
                                             "brief"};

template <size_t N> bool oneOf(std::string_view v, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

Error invalid(std::string what) {
  return Error::invalid("This project archive cannot be imported: " + std::move(what) + ".");
}

// ---- writing ----

std::string numbered(size_t ordinal, size_t siblings, std::string_view name) {
  const int width = siblings >= 1000 ? 4 : siblings >= 100 ? 3 : 2;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%0*zu ", width, ordinal);
  return prefix + std::string(name);
}

// Paths of every node inside the project folder: "01 Part/02 Chapter.md", folders without an
// extension.
std::vector<std::string> nodePaths(const ProjectArchive& archive) {
  std::unordered_map<std::string, size_t> indexOf;
  std::map<std::string, size_t> siblingCount; // parent key ("" for the top) -> children
  for (size_t i = 0; i < archive.nodes.size(); ++i) {
    indexOf.emplace(archive.nodes[i].key, i);
    ++siblingCount[archive.nodes[i].parentKey.value_or("")];
  }
  std::map<std::string, size_t> seen;
  std::vector<std::string> paths(archive.nodes.size());
  for (size_t i = 0; i < archive.nodes.size(); ++i) {
    const ArchiveNode& node = archive.nodes[i];
    const std::string parent = node.parentKey.value_or("");
    const size_t ordinal = ++seen[parent];
    std::string name =
        numbered(ordinal, siblingCount[parent],
                 safeFileName(node.title, node.nodeKind == "folder" ? "Folder" : "Document"));
    if (node.nodeKind != "folder") {
      name += ".md";
    }
    const auto p = node.parentKey ? indexOf.find(*node.parentKey) : indexOf.end();
    paths[i] = p != indexOf.end() && p->second < i ? paths[p->second] + "/" + name : name;
  }
  return paths;
}

ordered_json contentObject(const std::string& contentJson) {
  auto parsed = parseOrderedJson(contentJson);
  if (parsed.ok() && parsed->is_object()) {
    return std::move(*parsed);
  }
  return *parseOrderedJson(content::documentToJson(content::emptyDocument()));
}

ordered_json projectJson(const ProjectArchive& archive, const std::vector<std::string>& paths) {
  ordered_json nodes = ordered_json::array();
  for (size_t i = 0; i < archive.nodes.size(); ++i) {
    const ArchiveNode& n = archive.nodes[i];
    ordered_json node;
    node["key"] = n.key;
    node["parentKey"] = n.parentKey ? ordered_json(*n.parentKey) : ordered_json(nullptr);
    node["nodeKind"] = n.nodeKind;
    node["systemRole"] = n.systemRole ? ordered_json(*n.systemRole) : ordered_json(nullptr);
    node["title"] = n.title;
    node["status"] = n.status;
    node["file"] = paths[i] + (n.nodeKind == "folder" ? "/" : "");
    node["contentJson"] = contentObject(n.contentJson);
    node["contentText"] = n.contentText;
    nodes.push_back(std::move(node));
  }
  ordered_json annotations = ordered_json::array();
  for (const ArchiveAnnotation& a : archive.annotations) {
    annotations.push_back({{"documentKey", a.documentKey},
                           {"rangeFrom", a.rangeFrom},
                           {"rangeTo", a.rangeTo},
                           {"quote", a.quote},
                           {"body", a.body},
                           {"state", a.state}});
  }
  ordered_json out;
  out["format"] = kFormat;
  out["version"] = kVersion;
  out["project"] = {{"name", archive.name}, {"kind", archive.kind}, {"language", archive.language}};
  out["nodes"] = std::move(nodes);
  out["annotations"] = std::move(annotations);
  out["cards"] = archive.cards;
  return out;
}

// ---- reading ----

struct Reader {
  std::string error; // the first problem found

  bool fail(std::string what) {
    if (error.empty()) {
      error = std::move(what);
    }
    return false;
  }

  std::optional<std::string> string(const ordered_json& obj, const char* field,
                                    const std::string& where, bool allowEmpty = true) {
    const auto it = obj.find(field);
    if (it == obj.end() || !it->is_string()) {
      fail(where + "." + field + " must be text");
      return std::nullopt;
    }
    std::string v = it->get<std::string>();
    if (!allowEmpty && text::trimJs(v).empty()) {
      fail(where + "." + field + " must not be empty");
      return std::nullopt;
    }
    return v;
  }

  // Absent or null: nullopt with `present` false; text: the text.
  bool optionalString(const ordered_json& obj, const char* field, const std::string& where,
                      std::optional<std::string>& out) {
    const auto it = obj.find(field);
    if (it == obj.end() || it->is_null()) {
      out.reset();
      return true;
    }
    if (!it->is_string()) {
      return fail(where + "." + field + " must be text or null");
    }
    out = it->get<std::string>();
    return true;
  }

  std::optional<std::int64_t> integer(const ordered_json& obj, const char* field,
                                      const std::string& where) {
    const auto it = obj.find(field);
    if (it == obj.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) {
      fail(where + "." + field + " must be a whole number, 0 or more");
      return std::nullopt;
    }
    return it->get<std::int64_t>();
  }

  template <size_t N>
  std::optional<std::string> choice(const ordered_json& obj, const char* field,
                                    const std::string& where, const std::string_view (&set)[N],
                                    const char* fallback) {
    const auto it = obj.find(field);
    if (it == obj.end() && fallback != nullptr) {
      return std::string(fallback);
    }
    auto v = string(obj, field, where);
    if (v && !oneOf(*v, set)) {
      fail(where + "." + field + " has an unknown value");
      return std::nullopt;
    }
    return v;
  }

  bool title(const std::string& t, const std::string& where) {
    if (text::utf16Length(t) > kMaxArchiveTitleUnits) {
      return fail(where + ".title is longer than " + std::to_string(kMaxArchiveTitleUnits) +
                  " characters");
    }
    return true;
  }

  std::optional<ArchiveNode> node(const ordered_json& j, size_t i) {
    const std::string where = "nodes[" + std::to_string(i) + "]";
    if (!j.is_object()) {
      fail(where + " must be an object");
      return std::nullopt;
    }
    ArchiveNode n;
    auto key = string(j, "key", where, false);
    auto kind = choice(j, "nodeKind", where, kNodeKinds, nullptr);
    auto t = string(j, "title", where);
    auto status = choice(j, "status", where, kStatuses, "draft");
    if (!key || !kind || !t || !status || !optionalString(j, "parentKey", where, n.parentKey) ||
        !optionalString(j, "systemRole", where, n.systemRole) || !title(*t, where)) {
      return std::nullopt;
    }
    if (n.systemRole && !oneOf(*n.systemRole, kSystemRoles)) {
      fail(where + ".systemRole has an unknown value");
      return std::nullopt;
    }
    n.key = std::move(*key);
    n.nodeKind = std::move(*kind);
    n.title = std::move(*t);
    n.status = std::move(*status);
    const auto content = j.find("contentJson");
    if (content == j.end() || content->is_null()) {
      n.contentJson = content::documentToJson(content::emptyDocument());
    } else {
      // An object, or JSON text as some stores keep it; either must be a valid document.
      std::string text = content->is_string() ? content->get<std::string>() : dumpJson(*content);
      auto doc = content::documentFromJson(text);
      if (!doc.ok()) {
        fail(where + ".contentJson is not a valid document (" + doc.error().message + ")");
        return std::nullopt;
      }
      n.contentJson = std::move(text);
    }
    const auto plain = j.find("contentText");
    if (plain != j.end() && !plain->is_null()) {
      if (!plain->is_string()) {
        fail(where + ".contentText must be text");
        return std::nullopt;
      }
      n.contentText = plain->get<std::string>();
    }
    return n;
  }

  // Keys unique, every parent an earlier folder or document, the tree no deeper than the cap,
  // each system role at most once.
  bool tree(const std::vector<ArchiveNode>& nodes) {
    std::unordered_map<std::string_view, int> depthOf;
    std::set<std::string_view> roles;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const ArchiveNode& n = nodes[i];
      const std::string where = "nodes[" + std::to_string(i) + "]";
      int depth = 1;
      if (n.parentKey) {
        const auto parent = depthOf.find(*n.parentKey);
        if (parent == depthOf.end()) {
          return fail(where + ".parentKey names no earlier node");
        }
        depth = parent->second + 1;
      }
      if (depth > kMaxArchiveTreeDepth) {
        return fail(where + " is nested deeper than " + std::to_string(kMaxArchiveTreeDepth) +
                    " folders");
      }
      if (!depthOf.emplace(n.key, depth).second) {
        return fail(where + ".key is used twice");
      }
      if (n.systemRole && !roles.insert(*n.systemRole).second) {
        return fail(where + ".systemRole is used twice");
      }
    }
    return true;
  }

  std::optional<ArchiveAnnotation> annotation(const ordered_json& j, size_t i,
                                              const std::set<std::string_view>& documentKeys) {
    const std::string where = "annotations[" + std::to_string(i) + "]";
    if (!j.is_object()) {
      fail(where + " must be an object");
      return std::nullopt;
    }
    auto key = string(j, "documentKey", where, false);
    auto from = integer(j, "rangeFrom", where);
    auto to = integer(j, "rangeTo", where);
    auto quote = string(j, "quote", where);
    auto body = string(j, "body", where);
    auto state = choice(j, "state", where, kStates, "open");
    if (!key || !from || !to || !quote || !body || !state) {
      return std::nullopt;
    }
    if (*from > *to) {
      fail(where + ".rangeFrom is after rangeTo");
      return std::nullopt;
    }
    if (!documentKeys.contains(*key)) {
      fail(where + ".documentKey names no document");
      return std::nullopt;
    }
    return ArchiveAnnotation{std::move(*key),  *from, *to, std::move(*quote), std::move(*body),
                             std::move(*state)};
  }

  const ordered_json* array(const ordered_json& root, const char* field, size_t max,
                            bool required) {
    const auto it = root.find(field);
    if (it == root.end() && !required) {
      static const ordered_json empty = ordered_json::array();
      return &empty;
    }
    if (it == root.end() || !it->is_array()) {
      fail(std::string(field) + " must be a list");
      return nullptr;
    }
    if (it->size() > max) {
      fail(std::string(field) + " holds more than " + std::to_string(max) + " entries");
      return nullptr;
    }
    return &*it;
  }

  std::optional<ProjectArchive> archive(const ordered_json& root) {
    if (!root.is_object()) {
      fail("project.json must hold an object");
      return std::nullopt;
    }
    const auto format = root.find("format");
    if (format == root.end() || *format != kFormat) {
      fail("project.json is not a Wrendle project file");
      return std::nullopt;
    }
    const auto version = root.find("version");
    if (version == root.end() || *version != kVersion) {
      fail("project.json has a version this application does not read");
      return std::nullopt;
    }
    const auto project = root.find("project");
    if (project == root.end() || !project->is_object()) {
      fail("project must be an object");
      return std::nullopt;
    }
    ProjectArchive out;
    auto name = string(*project, "name", "project", false);
    auto kind = string(*project, "kind", "project");
    std::optional<std::string> language;
    optionalString(*project, "language", "project", language);
    const ordered_json* nodes = array(root, "nodes", kMaxArchiveNodes, true);
    const ordered_json* notes = array(root, "annotations", kMaxArchiveAnnotations, false);
    const ordered_json* cards = array(root, "cards", kMaxArchiveCards, false);
    if (!name || !kind || !nodes || !notes || !cards || !error.empty()) {
      return std::nullopt;
    }
    if (!title(*name, "project")) {
      return std::nullopt;
    }
    out.name = std::move(*name);
    out.kind = std::move(*kind);
    out.language = language.value_or("auto");
    for (size_t i = 0; i < nodes->size(); ++i) {
      auto n = node((*nodes)[i], i);
      if (!n) {
        return std::nullopt;
      }
      out.nodes.push_back(std::move(*n));
    }
    if (!tree(out.nodes)) {
      return std::nullopt;
    }
    std::set<std::string_view> documentKeys;
    for (const ArchiveNode& n : out.nodes) {
      if (n.nodeKind == "document") {
        documentKeys.insert(n.key);
      }
    }
    for (size_t i = 0; i < notes->size(); ++i) {
      auto a = annotation((*notes)[i], i, documentKeys);
      if (!a) {
        return std::nullopt;
      }
      out.annotations.push_back(std::move(*a));
    }
    for (size_t i = 0; i < cards->size(); ++i) {
      if (!(*cards)[i].is_object()) {
        fail("cards[" + std::to_string(i) + "] must be an object");
        return std::nullopt;
      }
    }
    out.cards = *cards;
    return out;
  }
};

bool isProjectJsonName(std::string_view name) {
  return name == kProjectJson || (name.size() > 13 && name.ends_with("/project.json"));
}

} // namespace

std::string safeFileName(std::string_view title, std::string_view fallback, size_t maxBytes) {
  std::string cleaned;
  cleaned.reserve(title.size());
  for (size_t i = 0; i < title.size();) {
    size_t length = 1;
    const char32_t c = text::decodeUtf8(title, i, length);
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
        c == '"' || c == '<' || c == '>' || c == '|' || c == 0xFFFD) {
      cleaned += '-';
    } else {
      cleaned.append(title.substr(i, length));
    }
    i += length;
  }
  std::string name = collapseWhitespace(cleaned);
  const size_t firstKept = name.find_first_not_of('.');
  name.erase(0, firstKept == std::string::npos ? name.size() : firstKept);
  if (name.size() > maxBytes) {
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
      --cut; // never inside a UTF-8 sequence
    }
    name.resize(cut);
    name = std::string(text::trimJs(name));
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    name.pop_back(); // trailing dots and blanks trouble some file systems
  }
  return name.empty() ? std::string(fallback) : name;
}

Result<std::string> writeProjectArchive(const ProjectArchive& archive) {
  const std::string root = safeFileName(archive.name, "Project") + "/";
  const std::vector<std::string> paths = nodePaths(archive);
  std::vector<ZipItem> items;
  items.reserve(archive.nodes.size() + 1);
  items.push_back({root + kProjectJson, dumpJson(projectJson(archive, paths), 1) + "\n"});
  for (size_t i = 0; i < archive.nodes.size(); ++i) {
    const ArchiveNode& n = archive.nodes[i];
    if (n.nodeKind == "folder") {
      items.push_back({root + paths[i] + "/", ""});
    } else {
      items.push_back(
          {root + paths[i], content::documentToMarkdown(content::readContentJson(n.contentJson))});
    }
  }
  return writeZip(items);
}

Result<ProjectArchive> readProjectArchive(std::string zipBytes) {
  Result<ZipReader> opened = ZipReader::open(std::move(zipBytes));
  if (!opened.ok()) {
    return fail(std::move(opened).error());
  }
  std::optional<size_t> found;
  for (size_t i = 0; i < opened->entries().size(); ++i) {
    if (!isProjectJsonName(opened->entries()[i].name)) {
      continue;
    }
    if (found) {
      return fail(invalid("the ZIP holds more than one project.json"));
    }
    found = i;
  }
  if (!found) {
    return fail(invalid("the ZIP holds no project.json"));
  }
  Result<std::string> bytes = opened->read(*found);
  if (!bytes.ok()) {
    return fail(std::move(bytes).error());
  }
  Result<ordered_json> parsed = parseOrderedJson(*bytes);
  if (!parsed.ok()) {
    return fail(invalid("project.json is not valid JSON (" + parsed.error().message + ")"));
  }
  Reader reader;
  std::optional<ProjectArchive> archive = reader.archive(*parsed);
  if (!archive) {
    return fail(invalid(reader.error));
  }
  return std::move(*archive);
}

bool holdsProjectJson(std::string_view zipBytes) {
  Result<ZipReader> opened = ZipReader::open(std::string(zipBytes));
  if (!opened.ok()) {
    return false;
  }
  return std::any_of(opened->entries().begin(), opened->entries().end(),
                     [](const ZipEntry& e) { return isProjectJsonName(e.name); });
}

} // namespace wrendle::manuscript
