#include "client/workspace/listing.hpp"

#include <algorithm>
#include <span>

namespace wrendle::client::workspace {

namespace {

// A child the listing and the tree show as a folder: ordinary, not titled as a Brief.
bool isOrdinaryFolder(const Node& n) {
  return n.folder && !n.isSystem() && !isBriefTitle(n.title);
}

std::size_t listableCount(std::span<const Node* const> children) {
  return static_cast<std::size_t>(std::count_if(children.begin(), children.end(),
                                                [](const Node* n) { return isListable(*n); }));
}

// Walks folders depth first in sibling order from `root`'s children, without recursion (bad
// data may nest deeply or loop): `enter(children, depth)` for the root and for each folder
// after `folder(node, depth)` announced it. A folder met twice (a cycle) is not entered again.
template <typename Enter, typename Folder>
void walkFolders(const ProjectIndex& project, const std::optional<std::string>& root, Enter enter,
                 Folder folder) {
  struct Frame {
    std::span<const Node* const> children;
    std::size_t next = 0;
    int depth = 0;
  };
  const Node* base = project.nodes().data();
  std::vector<bool> seen(project.nodes().size(), false);
  if (root)
    if (const Node* r = project.find(*root))
      seen[static_cast<std::size_t>(r - base)] = true;
  std::vector<Frame> stack;
  stack.push_back({project.children(root), 0, 0});
  enter(stack.back().children, 0);
  while (!stack.empty()) {
    Frame& top = stack.back();
    while (top.next < top.children.size() && !isOrdinaryFolder(*top.children[top.next]))
      ++top.next;
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    const Node* child = top.children[top.next++];
    int depth = top.depth;
    auto at = static_cast<std::size_t>(child - base);
    if (seen[at])
      continue;
    seen[at] = true;
    auto grandchildren = project.children(child->id);
    folder(*child, grandchildren, depth);
    stack.push_back({grandchildren, 0, depth + 1});
    enter(grandchildren, depth + 1);
  }
}

bool listsAFolder(const ProjectIndex& project, const std::optional<std::string>& folderId) {
  if (!folderId)
    return true;
  const Node* n = project.find(*folderId);
  return n && n->folder;
}

template <typename OnDocument>
void walkListing(const ProjectIndex& project, const std::optional<std::string>& folderId,
                 OnDocument onDocument) {
  if (!listsAFolder(project, folderId))
    return;
  walkFolders(
      project, folderId,
      [&](std::span<const Node* const> children, int depth) {
        for (const Node* n : children)
          if (isListable(*n))
            onDocument(*n, depth);
      },
      [](const Node&, std::span<const Node* const>, int) {});
}

} // namespace

std::vector<ListingRow> listing(const ProjectIndex& project,
                                const std::optional<std::string>& folderId) {
  std::vector<ListingRow> rows;
  if (!listsAFolder(project, folderId))
    return rows;
  walkFolders(
      project, folderId,
      [&](std::span<const Node* const> children, int depth) {
        for (const Node* n : children)
          if (isListable(*n))
            rows.push_back({ListingRow::Kind::Document, n->id, n->title, depth, n->status, 0});
      },
      [&](const Node& f, std::span<const Node* const> children, int depth) {
        rows.push_back(
            {ListingRow::Kind::Section, f.id, f.title, depth, {}, listableCount(children)});
      });
  return rows;
}

std::vector<std::string> listedDocuments(const ProjectIndex& project,
                                         const std::optional<std::string>& folderId) {
  std::vector<std::string> ids;
  walkListing(project, folderId, [&](const Node& n, int) { ids.push_back(n.id); });
  return ids;
}

std::optional<std::string> firstListedDocument(const ProjectIndex& project,
                                               const std::optional<std::string>& folderId) {
  // The documents of the listed folder itself come first; only without them does the first
  // document sit in a section.
  std::optional<std::string> first;
  walkListing(project, folderId, [&](const Node& n, int) {
    if (!first)
      first = n.id;
  });
  return first;
}

std::size_t topLevelDocumentCount(const ProjectIndex& project) {
  std::size_t count = 0;
  walkListing(project, std::nullopt, [&](const Node&, int) { ++count; });
  return count;
}

std::vector<TreeFolder> folderTree(const ProjectIndex& project) {
  std::vector<TreeFolder> folders;
  walkFolders(
      project, std::nullopt, [](std::span<const Node* const>, int) {},
      [&](const Node& f, std::span<const Node* const>, int depth) {
        folders.push_back({f.id, f.title, depth});
      });
  return folders;
}

std::vector<SystemFolder> systemFolders(const ProjectIndex& project) {
  std::vector<SystemFolder> out;
  for (const Node& n : project.nodes())
    if (n.folder && n.systemRole && tabOfRole(*n.systemRole))
      out.push_back({n.id, *n.systemRole, project.cardCount(*n.systemRole)});
  return out;
}

} // namespace wrendle::client::workspace
