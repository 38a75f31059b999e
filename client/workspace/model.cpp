#include "client/workspace/model.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <utility>

namespace wrendle::client::workspace {

namespace {

struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <typename V> using StringMap = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

std::string stringField(const json& object, const char* name, std::string fallback = {}) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::optional<std::string> optionalStringField(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

std::int64_t integerField(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end())
    return 0;
  if (it->is_number_integer())
    return it->get<std::int64_t>();
  if (it->is_number_float()) {
    // A float position (never sent by the service) is read by truncation, clamped to int64.
    double v = it->get<double>();
    if (!(v == v))
      return 0;
    v = std::clamp(v, -9.2e18, 9.2e18);
    return static_cast<std::int64_t>(v);
  }
  return 0;
}

bool boolField(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::size_t arraySize(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_array() ? it->size() : 0;
}

Node readNode(const json& record) {
  Node n;
  n.id = stringField(record, "id");
  n.parentId = optionalStringField(record, "parentId");
  n.folder = stringField(record, "nodeKind") == "folder";
  n.systemRole = optionalStringField(record, "systemRole");
  n.title = stringField(record, "title");
  n.status = stringField(record, "status", "draft");
  n.sortOrder = integerField(record, "sortOrder");
  n.createdAt = stringField(record, "createdAt");
  return n;
}

BriefState readBriefState(const json& record) {
  auto it = record.find("contentText");
  std::string_view text = it != record.end() && it->is_string()
                              ? std::string_view(it->get_ref<const std::string&>())
                              : std::string_view();
  if (text::trimJs(text).empty())
    return BriefState::Empty;
  return stringField(record, "status") == "canon" ? BriefState::Final : BriefState::Draft;
}

} // namespace

struct ProjectIndex::Tables {
  std::vector<Node> nodes;
  StringMap<std::size_t> byId;
  std::vector<const Node*> topLevel;
  StringMap<std::vector<const Node*>> children;
  const Node* brief = nullptr;
  BriefState briefState = BriefState::Missing;
};

ProjectIndex::ProjectIndex(std::string projectId, std::string projectName, std::string projectKind,
                           std::string projectLanguage, bool sample, std::vector<Node> nodes,
                           BriefState briefState)
    : id(std::move(projectId)), name(std::move(projectName)), kind(std::move(projectKind)),
      language(std::move(projectLanguage)), isSample(sample) {
  auto t = std::make_shared<Tables>();
  t->nodes = std::move(nodes);
  t->byId.reserve(t->nodes.size());
  for (std::size_t i = 0; i < t->nodes.size(); ++i)
    t->byId.try_emplace(t->nodes[i].id, i); // a repeated id: the first record answers
  for (const Node& n : t->nodes) {
    if (n.parentId)
      t->children[*n.parentId].push_back(&n);
    else
      t->topLevel.push_back(&n);
  }
  // The nodes arrive in sibling order from the service; a stable sort keeps that order and
  // places anything laid over it (a node created on this device) where its position says.
  auto bySibling = [](const Node* a, const Node* b) { return siblingBefore(*a, *b); };
  std::stable_sort(t->topLevel.begin(), t->topLevel.end(), bySibling);
  for (auto& [parent, list] : t->children)
    std::stable_sort(list.begin(), list.end(), bySibling);
  for (const Node& n : t->nodes) {
    if (!n.parentId && isBriefTitle(n.title)) {
      t->brief = &n;
      break;
    }
  }
  t->briefState = t->brief ? briefState : BriefState::Missing;
  tables_ = std::move(t);
}

const std::vector<Node>& ProjectIndex::nodes() const {
  static const std::vector<Node> kNone;
  return tables_ ? tables_->nodes : kNone;
}

const Node* ProjectIndex::find(std::string_view nodeId) const {
  if (!tables_)
    return nullptr;
  auto it = tables_->byId.find(nodeId);
  return it == tables_->byId.end() ? nullptr : &tables_->nodes[it->second];
}

std::span<const Node* const>
ProjectIndex::children(const std::optional<std::string>& parentId) const {
  if (!tables_)
    return {};
  if (!parentId)
    return tables_->topLevel;
  auto it = tables_->children.find(*parentId);
  if (it == tables_->children.end())
    return {};
  return it->second;
}

const Node* ProjectIndex::brief() const {
  return tables_ ? tables_->brief : nullptr;
}

BriefState ProjectIndex::briefState() const {
  return tables_ ? tables_->briefState : BriefState::Missing;
}

std::size_t ProjectIndex::cardCount(std::string_view role) const {
  if (role == "characters")
    return characters;
  if (role == "locations")
    return locations;
  if (role == "charter")
    return charterItems;
  if (role == "sources")
    return sources;
  return 0;
}

std::string_view toString(BriefState state) {
  switch (state) {
  case BriefState::Missing:
    return "missing";
  case BriefState::Empty:
    return "empty";
  case BriefState::Draft:
    return "draft";
  case BriefState::Final:
    return "final";
  }
  return "missing";
}

ProjectIndex indexProject(const json& project) {
  if (!project.is_object())
    return {};
  std::vector<Node> nodes;
  BriefState brief = BriefState::Missing;
  if (auto docs = project.find("documents"); docs != project.end() && docs->is_array()) {
    nodes.reserve(docs->size());
    for (const json& record : *docs) {
      if (!record.is_object() || !optionalStringField(record, "id"))
        continue;
      nodes.push_back(readNode(record));
      // The Brief is the first top-level node with a Brief title (as the index finds it).
      const Node& n = nodes.back();
      if (brief == BriefState::Missing && !n.parentId && isBriefTitle(n.title))
        brief = readBriefState(record);
    }
  }
  ProjectIndex index(stringField(project, "id"), stringField(project, "name"),
                     stringField(project, "kind"), stringField(project, "language", "auto"),
                     boolField(project, "isSample"), std::move(nodes), brief);
  index.characters = arraySize(project, "characters");
  index.locations = arraySize(project, "locations");
  index.charterItems = arraySize(project, "charterItems");
  index.sources = arraySize(project, "bibliographyItems");
  return index;
}

std::vector<ProjectIndex> indexProjects(const json& projects) {
  std::vector<ProjectIndex> out;
  if (!projects.is_array())
    return out;
  out.reserve(projects.size());
  for (const json& p : projects)
    if (p.is_object())
      out.push_back(indexProject(p));
  return out;
}

bool isBriefTitle(std::string_view title) {
  return title == "Project Brief" || title == "Story Sketch";
}

bool isListable(const Node& node) {
  return !node.folder && !isBriefTitle(node.title);
}

bool siblingBefore(const Node& a, const Node& b) {
  if (a.sortOrder != b.sortOrder)
    return a.sortOrder < b.sortOrder;
  return a.createdAt < b.createdAt;
}

std::vector<Node> sortedSiblings(std::vector<Node> nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), siblingBefore);
  return nodes;
}

std::optional<std::string> tabOfRole(std::string_view role) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTabs{{
      {"characters", "characters"},
      {"locations", "locations"},
      {"charter", "story-bible"},
      {"sources", "bibliography"},
  }};
  for (auto [r, tab] : kTabs)
    if (r == role)
      return std::string(tab);
  return std::nullopt;
}

bool isProjectTab(std::string_view tab) {
  return tab == "brief" || tab == "characters" || tab == "locations" || tab == "story-bible" ||
         tab == "bibliography";
}

} // namespace wrendle::client::workspace
