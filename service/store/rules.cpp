#include "service/store/rules.hpp"

#include "content/counting.hpp"
#include "service/crypto.hpp"

#include <algorithm>
#include <set>

namespace wrendle::service {
namespace {
constexpr const char* kBriefTitles[] = {"Project Brief", "Story Sketch"};
} // namespace

bool isBriefTitle(const std::string& title) {
  return std::find(std::begin(kBriefTitles), std::end(kBriefTitles), title) !=
         std::end(kBriefTitles);
}

std::string newId(const char* prefix) {
  return prefix + randomUrlSafe(12);
}

int64_t countWords(std::string_view text) {
  return static_cast<int64_t>(content::countText(text).words);
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The scan state after the content changed to `text`.
std::string scanStateAfterWrite(const std::string& previous, bool blank) {
  if (blank)
    return "empty";
  if (previous == "fresh")
    return "outdated";
  if (previous == "empty")
    return "never_scanned";
  return previous;
}

// `rootId` and every node below it, parents before children.
std::vector<std::string> subtree(const std::vector<Node>& nodes, const std::string& rootId) {
  return TreeIndex(nodes).subtree(rootId);
}

TreeIndex::TreeIndex(const std::vector<Node>& nodes) : nodes_(nodes) {
  byId_.reserve(nodes.size());
  for (const auto& n : nodes) {
    byId_.emplace(n.id, &n);
    children_[n.parentId].push_back(&n);
  }
}

const Node* TreeIndex::find(const std::string& id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

const std::vector<const Node*>&
TreeIndex::children(const std::optional<std::string>& parentId) const {
  static const std::vector<const Node*> kNone;
  const auto it = children_.find(parentId);
  return it == children_.end() ? kNone : it->second;
}

std::vector<std::string> TreeIndex::subtree(const std::string& rootId) const {
  std::vector<std::string> out{rootId};
  // Bounded by the node count, so a damaged tree with a cycle still ends.
  for (size_t i = 0; i < out.size() && out.size() <= nodes_.size(); ++i)
    for (const Node* child : children(out[i]))
      out.push_back(child->id);
  return out;
}

int TreeIndex::depth(const Node& node) const {
  int depth = 0;
  for (const Node* n = &node; n && n->parentId && depth <= static_cast<int>(nodes_.size());
       n = find(*n->parentId))
    ++depth;
  return depth;
}

int TreeIndex::height(const std::string& id) const {
  const Node* root = find(id);
  if (!root)
    return 0;
  const int rootDepth = depth(*root);
  int height = 0;
  for (const auto& below : subtree(id))
    if (const Node* n = find(below))
      height = std::max(height, depth(*n) - rootDepth);
  return height;
}

void TreeIndex::requireRoomUnder(const std::optional<std::string>& parentId, int height) const {
  const Node* parent = parentId ? find(*parentId) : nullptr;
  const int top = parent ? depth(*parent) + 1 : 0;
  if (top + height >= kMaxTreeDepth)
    raise(Error::invalid("Folders nest at most " + std::to_string(kMaxTreeDepth) + " levels deep"));
}

const Node* findNode(const std::vector<Node>& nodes, const std::string& id) {
  for (const auto& n : nodes)
    if (n.id == id)
      return &n;
  return nullptr;
}

// Checks that `parentId` can receive nodes: absent (top level) or a live ordinary folder of the
// project.
void requireTargetFolder(const std::vector<Node>& nodes,
                         const std::optional<std::string>& parentId) {
  if (!parentId)
    return;
  const Node* parent = findNode(nodes, *parentId);
  if (!parent)
    raise(Error::notFound("No folder " + *parentId + " in this project"));
  if (parent->nodeKind != "folder")
    raise(Error::invalid(*parentId + " is not a folder"));
  if (parent->systemRole)
    raise(Error::invalid(kSystemFolders));
}

Document documentFromSeed(const NodeSeed& seed, const std::string& projectId, int64_t now) {
  Document d;
  d.id = newId("d_");
  d.projectId = projectId;
  d.parentId = seed.parentId;
  d.nodeKind = seed.nodeKind;
  d.systemRole = seed.systemRole;
  d.title = seed.title;
  d.status = seed.status;
  d.contentJson = seed.contentJson;
  d.contentText = seed.contentText;
  d.createdAt = d.updatedAt = now;
  d.scanState = isBlank(seed.contentText) ? "empty" : "never_scanned";
  return d;
}

void requirePlaceForNew(const std::vector<Node>& nodes,
                        const std::optional<std::string>& parentId) {
  requireTargetFolder(nodes, parentId);
  TreeIndex(nodes).requireRoomUnder(parentId, 0);
}

bool checkMove(const std::vector<Node>& nodes, const Node& node,
               const std::optional<std::string>& parentId) {
  if (node.systemRole)
    raise(Error::invalid(kSystemFolders));
  requireTargetFolder(nodes, parentId);
  const TreeIndex tree(nodes);
  if (parentId) {
    const auto blocked = tree.subtree(node.id);
    if (std::find(blocked.begin(), blocked.end(), *parentId) != blocked.end())
      raise(Error::invalid("A folder cannot move into itself"));
  }
  if (node.parentId == parentId)
    return false;
  tree.requireRoomUnder(parentId, tree.height(node.id));
  return true;
}

ReorderPlan planReorder(const std::vector<Node>& nodes, const Node& first,
                        const std::vector<std::string>& documentIds,
                        const std::optional<std::string>& targetId) {
  const TreeIndex tree(nodes);
  // The requested nodes that exist, once each, without those whose ancestor also moves.
  std::set<std::string> requested;
  for (const auto& id : documentIds) {
    if (!tree.find(id))
      raise(Error::notFound("No document " + id + " in this project"));
    requested.insert(id);
  }
  std::vector<const Node*> moving;
  for (const auto& n : nodes) {
    if (!requested.count(n.id))
      continue;
    bool ancestorMoves = false;
    int steps = 0;
    for (const Node* a = n.parentId ? tree.find(*n.parentId) : nullptr;
         a && !ancestorMoves && steps <= static_cast<int>(nodes.size());
         a = a->parentId ? tree.find(*a->parentId) : nullptr, ++steps)
      ancestorMoves = requested.count(a->id) > 0;
    if (!ancestorMoves)
      moving.push_back(&n);
  }
  for (const Node* m : moving)
    if (m->systemRole)
      raise(Error::invalid(kSystemFolders));
  std::set<std::string> blocked;
  for (const Node* m : moving)
    for (const auto& id : tree.subtree(m->id))
      blocked.insert(id);
  std::optional<std::string> newParent = first.parentId;
  if (targetId) {
    const Node* target = tree.find(*targetId);
    if (!target)
      raise(Error::notFound("No document " + *targetId + " in this project"));
    if (blocked.count(*targetId))
      raise(Error::invalid("Nodes cannot be placed before themselves or their descendants"));
    newParent = target->parentId;
  }
  requireTargetFolder(nodes, newParent);
  for (const Node* m : moving)
    if (m->parentId != newParent)
      tree.requireRoomUnder(newParent, tree.height(m->id));
  // The new parent's children with the moved nodes in place, then each old parent's.
  std::set<std::optional<std::string>> parents{newParent};
  for (const Node* m : moving)
    parents.insert(m->parentId);
  ReorderPlan plan;
  for (const auto& parent : parents) {
    std::vector<std::string> order;
    for (const Node* n : tree.children(parent)) {
      if (requested.count(n->id))
        continue;
      if (parent == newParent && targetId && n->id == *targetId)
        for (const Node* m : moving)
          order.push_back(m->id);
      order.push_back(n->id);
    }
    if (parent == newParent && !targetId)
      for (const Node* m : moving)
        order.push_back(m->id);
    plan.orders.emplace_back(parent, std::move(order));
  }
  plan.movedId = moving.empty() ? documentIds.front() : moving.front()->id;
  return plan;
}

SaveOutcome answerWrite(const StoredSave& stored, const ContentWrite& w, int64_t now) {
  if (stored.nodeKind != "document")
    raise(Error::invalid("Folders have no content"));
  SaveOutcome out;
  out.title = stored.title;
  out.scanState = stored.scanState;
  out.updatedAt = stored.updatedAt;
  // The compare: the writer must have seen the stored version. Time zero stands for "a document
  // I just created": it matches until the first content lands, whatever updatedAt says.
  if (w.base && !(*w.base == stored.updatedAt || (*w.base == 0 && !stored.contentSaved))) {
    out.reason = *w.base < stored.updatedAt ? "The document was changed since this text was loaded."
                                            : "The document's version does not match.";
    out.writtenBy = stored.lastWriter;
    return out;
  }
  out.ok = true;
  out.updatedAt = std::max(now, stored.updatedAt + 1);
  out.scanState = scanStateAfterWrite(stored.scanState, isBlank(w.contentText));
  return out;
}

bool versionMayBeDue(const StoredSave& stored, const ContentWrite& w, int64_t now,
                     int64_t autoVersionIntervalMs) {
  return !w.connectorClient.empty() || !stored.lastAutoVersionAt ||
         now - *stored.lastAutoVersionAt >= autoVersionIntervalMs;
}

const char* versionBeforeWrite(const ContentWrite& w, std::string_view previousText) {
  if (isBlank(previousText))
    return nullptr;
  if (!w.connectorClient.empty())
    return "agent";
  return previousText != w.contentText ? "auto" : nullptr;
}

SaveOutcome answerRestore(const Document& d, std::string_view restoredText, int64_t now) {
  SaveOutcome out;
  out.ok = true;
  out.title = d.title;
  out.updatedAt = std::max(now, d.updatedAt + 1);
  out.scanState = scanStateAfterWrite(d.scanState, isBlank(restoredText));
  return out;
}

} // namespace wrendle::service
