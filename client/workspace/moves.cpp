#include "client/workspace/moves.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace wrendle::client::workspace {

namespace {

using Parent = std::optional<std::string>;

// True when a proper ancestor of `node` is in `ids` (the walk stops at a cycle in bad data).
bool hasAncestorIn(const ProjectIndex& project, const Node& node,
                   const std::unordered_set<std::string_view>& ids) {
  std::size_t steps = 0;
  const Node* at = &node;
  while (at->parentId && steps++ <= project.nodes().size()) {
    if (ids.contains(*at->parentId))
      return true;
    at = project.find(*at->parentId);
    if (!at)
      return false;
  }
  return false;
}

} // namespace

std::optional<std::vector<Node>> optimisticMove(const ProjectIndex& project,
                                                const std::vector<std::string>& ids,
                                                const MoveTarget& target) {
  // The requested nodes: existing, once each, none below another one requested.
  std::vector<const Node*> requested;
  std::unordered_set<std::string_view> requestedIds;
  for (const std::string& id : ids)
    if (const Node* n = project.find(id); n && requestedIds.insert(n->id).second)
      requested.push_back(n);
  std::erase_if(requested, [&](const Node* n) { return hasAncestorIn(project, *n, requestedIds); });
  if (requested.empty() || requested.front()->isSystem())
    return std::nullopt;

  std::unordered_set<std::string_view> blocked;
  for (const Node* n : requested)
    for (const std::string& id : subtree(project, n->id))
      blocked.insert(project.find(id)->id);

  Parent newParent;
  if (target.kind == MoveTarget::Kind::Before) {
    const Node* t = target.id ? project.find(*target.id) : nullptr;
    if (!t || blocked.contains(t->id))
      return std::nullopt;
    newParent = t->parentId;
  } else if (target.id) {
    const Node* folder = project.find(*target.id);
    if (!folder || !folder->folder || folder->isSystem() || blocked.contains(folder->id))
      return std::nullopt;
    newParent = target.id;
  }

  // Every node in sibling order; the moved ones keep that order among themselves.
  std::vector<Node> nodes = sortedSiblings(project.nodes());
  std::unordered_set<std::string_view> moved;
  for (const Node* n : requested)
    moved.insert(n->id);
  std::set<Parent> parents{newParent};
  std::vector<std::size_t> movedAt;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (moved.contains(nodes[i].id)) {
      parents.insert(nodes[i].parentId);
      movedAt.push_back(i);
    }

  // The remaining children of each parent concerned, in sibling order.
  std::map<Parent, std::vector<std::size_t>> remaining;
  for (const Parent& p : parents)
    remaining[p];
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!moved.contains(nodes[i].id))
      if (auto it = remaining.find(nodes[i].parentId); it != remaining.end())
        it->second.push_back(i);

  std::vector<std::size_t>& siblings = remaining[newParent];
  auto insertAt = siblings.end();
  if (target.kind == MoveTarget::Kind::Before)
    insertAt = std::find_if(siblings.begin(), siblings.end(),
                            [&](std::size_t i) { return nodes[i].id == *target.id; });
  siblings.insert(insertAt, movedAt.begin(), movedAt.end());

  bool changed = false;
  auto place = [&](Node& n, const Parent& parent, std::int64_t order) {
    changed = changed || n.parentId != parent || n.sortOrder != order;
    n.parentId = parent;
    n.sortOrder = order;
  };
  for (auto& [parent, children] : remaining)
    for (std::size_t k = 0; k < children.size(); ++k)
      place(nodes[children[k]], parent, static_cast<std::int64_t>(k));
  if (!changed)
    return std::nullopt;
  return sortedSiblings(std::move(nodes));
}

std::vector<std::string> subtree(const ProjectIndex& project, const std::string& nodeId) {
  std::vector<std::string> out;
  const Node* root = project.find(nodeId);
  if (!root)
    return out;
  // Depth first without recursion; a node met twice (a cycle in bad data) is not entered again.
  std::unordered_set<std::string_view> seen{root->id};
  std::vector<const Node*> stack{root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    out.push_back(n->id);
    auto children = project.children(n->id);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (seen.insert((*it)->id).second)
        stack.push_back(*it);
  }
  return out;
}

json withNodes(json project, const std::vector<Node>& nodes) {
  auto docs = project.find("documents");
  if (docs == project.end() || !docs->is_array())
    return project;
  std::unordered_map<std::string_view, std::size_t> at;
  at.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    at.try_emplace(nodes[i].id, i);
  std::vector<json> placed(nodes.size());
  json others = json::array();
  for (json& record : *docs) {
    auto id = record.is_object() ? record.find("id") : record.end();
    auto it = id != record.end() && id->is_string() ? at.find(id->get_ref<const std::string&>())
                                                    : at.end();
    if (it == at.end() || !placed[it->second].is_null()) {
      others.push_back(std::move(record));
      continue;
    }
    const Node& n = nodes[it->second];
    record["parentId"] = n.parentId ? json(*n.parentId) : json(nullptr);
    record["sortOrder"] = n.sortOrder;
    placed[it->second] = std::move(record);
  }
  json out = json::array();
  for (json& record : placed)
    if (!record.is_null())
      out.push_back(std::move(record));
  for (json& record : others)
    out.push_back(std::move(record));
  *docs = std::move(out);
  return project;
}

json withoutNodes(json project, const std::vector<std::string>& ids) {
  auto docs = project.find("documents");
  if (docs == project.end() || !docs->is_array())
    return project;
  std::unordered_set<std::string_view> removed(ids.begin(), ids.end());
  json kept = json::array();
  for (json& record : *docs) {
    auto id = record.is_object() ? record.find("id") : record.end();
    if (id != record.end() && id->is_string() &&
        removed.contains(id->get_ref<const std::string&>()))
      continue;
    kept.push_back(std::move(record));
  }
  *docs = std::move(kept);
  return project;
}

std::vector<std::string> reorderedProjectIds(const std::vector<std::string>& current,
                                             const std::vector<std::string>& given) {
  std::unordered_set<std::string_view> known(current.begin(), current.end());
  std::unordered_set<std::string_view> taken;
  std::vector<std::string> out;
  out.reserve(current.size());
  for (const std::string& id : given)
    if (known.contains(id) && taken.insert(id).second)
      out.push_back(id);
  for (const std::string& id : current)
    if (taken.insert(id).second)
      out.push_back(id);
  return out;
}

json reorderedProjects(json projects, const std::vector<std::string>& given) {
  if (!projects.is_array())
    return projects;
  std::vector<std::string> current;
  for (const json& p : projects) {
    auto id = p.is_object() ? p.find("id") : p.end();
    current.push_back(id != p.end() && id->is_string() ? id->get<std::string>() : std::string());
  }
  std::vector<std::string> order = reorderedProjectIds(current, given);
  std::vector<bool> used(projects.size(), false);
  json out = json::array();
  for (const std::string& id : order)
    for (std::size_t i = 0; i < current.size(); ++i)
      if (!used[i] && current[i] == id) {
        used[i] = true;
        out.push_back(std::move(projects[i]));
        break;
      }
  for (std::size_t i = 0; i < current.size(); ++i)
    if (!used[i])
      out.push_back(std::move(projects[i]));
  return out;
}

} // namespace wrendle::client::workspace
