#include "client/offline/overlay.hpp"

#include "base/text.hpp"

#include <set>

namespace wrendle::client::offline {

namespace {

std::string_view idOf(const json& node) {
  const auto id = node.find("id");
  return id != node.end() && id->is_string() ? std::string_view(id->get_ref<const std::string&>())
                                             : std::string_view();
}

json::iterator findNode(json& documents, std::string_view id) {
  for (auto it = documents.begin(); it != documents.end(); ++it) {
    if (idOf(*it) == id) {
      return it;
    }
  }
  return documents.end();
}

bool applyCreate(json& documents, const CreateNode& create, const Overlay& overlay) {
  const auto synthetic = overlay.nodes.find(create.localId);
  if (synthetic == overlay.nodes.end()) {
    return false;
  }
  const auto node = findNode(documents, create.localId);
  if (node == documents.end()) {
    documents.push_back(synthetic->second);
    return true;
  }
  if (node->value("contentText", json()) == synthetic->second["contentText"]) {
    return false;
  }
  (*node)["contentJson"] = synthetic->second["contentJson"];
  (*node)["contentText"] = synthetic->second["contentText"];
  return true;
}

bool applyRename(json& documents, const Rename& rename) {
  const auto node = findNode(documents, rename.documentId);
  if (node == documents.end() || node->value("title", json()) == rename.title) {
    return false;
  }
  (*node)["title"] = rename.title;
  return true;
}

bool applyMove(json& documents, const MoveToParent& move) {
  const json parent = move.parentId ? json(*move.parentId) : json();
  bool changed = false;
  for (const std::string& id : move.documentIds) {
    const auto node = findNode(documents, id);
    if (node != documents.end() && node->value("parentId", json()) != parent) {
      (*node)["parentId"] = parent;
      changed = true;
    }
  }
  return changed;
}

bool applyTrash(json& documents, const Trash& trash) {
  std::set<std::string, std::less<>> gone;
  if (findNode(documents, trash.documentId) == documents.end()) {
    return false;
  }
  gone.insert(trash.documentId);
  // Descendants, transitively: repeat until no node joins (a list in any order).
  for (bool grew = true; grew;) {
    grew = false;
    for (const json& node : documents) {
      const auto parent = node.find("parentId");
      if (parent != node.end() && parent->is_string() &&
          gone.contains(parent->get_ref<const std::string&>()) && !gone.contains(idOf(node))) {
        gone.insert(std::string(idOf(node)));
        grew = true;
      }
    }
  }
  json kept = json::array();
  for (json& node : documents) {
    if (!gone.contains(idOf(node))) {
      kept.push_back(std::move(node));
    }
  }
  documents = std::move(kept);
  return true;
}

// Applies the op to one project's documents; answers whether they changed.
bool applyOp(json& documents, std::string_view projectId, const TreeOp& op,
             const Overlay& overlay) {
  if (const CreateNode* create = op.create()) {
    return create->projectId == projectId && applyCreate(documents, *create, overlay);
  }
  if (const auto* rename = std::get_if<Rename>(&op.change)) {
    return applyRename(documents, *rename);
  }
  if (const auto* move = std::get_if<MoveToParent>(&op.change)) {
    return applyMove(documents, *move);
  }
  if (const auto* trash = std::get_if<Trash>(&op.change)) {
    return applyTrash(documents, *trash);
  }
  return false; // a reorder is not shown
}

} // namespace

json syntheticDocument(const CreateNode& create, const SavedText* saved) {
  const std::string title(text::trimJs(create.title.value_or("")));
  const std::string fallback = create.folder ? "New folder" : "New document";
  return {{"id", create.localId},
          {"projectId", create.projectId},
          {"parentId", create.parentId ? json(*create.parentId) : json()},
          {"nodeKind", create.folder ? "folder" : "document"},
          {"systemRole", nullptr},
          {"title", title.empty() ? fallback : title},
          {"status", "draft"},
          {"contentJson", saved ? dumpJson(saved->contentJson) : std::string(kEmptyDocument)},
          {"contentText", saved ? saved->contentText : std::string()},
          {"sortOrder", kSyntheticSortOrder},
          {"deletedAt", nullptr},
          {"createdAt", create.at},
          {"updatedAt", create.at},
          {"versions", json::array()},
          {"versionCount", 0},
          {"intakes", json::array()},
          {"writingGoals", json::array()},
          {"scanState", "unread"},
          {"connectorActivity", nullptr}};
}

Overlaid applyOverlay(json projects, const Overlay& overlay) {
  Overlaid out{std::move(projects), {}};
  if (!out.projects.is_array() || overlay.ops.empty()) {
    return out;
  }
  for (json& project : out.projects) {
    const auto documents = project.find("documents");
    if (!project.is_object() || documents == project.end() || !documents->is_array()) {
      continue;
    }
    const std::string projectId(idOf(project));
    bool changed = false;
    for (const TreeOp& op : overlay.ops) {
      changed = applyOp(*documents, projectId, op, overlay) || changed;
    }
    if (changed) {
      out.changed.push_back(projectId);
    }
  }
  return out;
}

} // namespace wrendle::client::offline
