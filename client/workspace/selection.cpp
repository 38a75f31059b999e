#include "client/workspace/selection.hpp"

#include "client/workspace/listing.hpp"

#include <algorithm>
#include <set>

namespace wrendle::client::workspace {

namespace {

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::optional<std::string> firstOf(const std::vector<std::string>& ids) {
  if (ids.empty())
    return std::nullopt;
  return ids.front();
}

// The selection opened on a document alone (or on nothing), in mode document.
Selection openOn(Selection next, std::optional<std::string> documentId) {
  next.documentId = documentId;
  next.selectedIds.clear();
  if (documentId)
    next.selectedIds.push_back(*documentId);
  next.anchorId.reset();
  next.mode = "document";
  return next;
}

// An empty selection in a project. (Built in one expression: gcc 12 at -O2 warns of an
// uninitialised optional when the field is assigned after default construction.)
Selection startIn(std::optional<std::string> projectId, std::string mode, std::string tab) {
  return Selection{.projectId = std::move(projectId),
                   .folderId = {},
                   .documentId = {},
                   .selectedIds = {},
                   .anchorId = {},
                   .mode = std::move(mode),
                   .projectTab = std::move(tab)};
}
Selection startIn(const ProjectIndex& project, const std::string& tab) {
  return startIn(project.id, "document", tab);
}

// The current selection when it belongs to this project; else a fresh one keeping the tab.
Selection inProject(const ProjectIndex& project, const Selection& current) {
  if (current.projectId == project.id)
    return current;
  return startIn(project, current.projectTab);
}

bool isListableDocument(const ProjectIndex& project, std::string_view id) {
  const Node* n = project.find(id);
  return n && isListable(*n);
}

std::optional<std::string> savedString(const json& saved, const char* name) {
  if (!saved.is_object())
    return std::nullopt;
  auto it = saved.find(name);
  if (it == saved.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

json orNull(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

} // namespace

Selection selectProject(const ProjectIndex& project, const Selection& current) {
  return openOn(startIn(project, current.projectTab), firstListedDocument(project, std::nullopt));
}

FolderChoice selectFolder(const ProjectIndex& project, const Selection& current,
                          const std::string& folderId, bool shift) {
  const Node* folder = project.find(folderId);
  if (!folder || !folder->folder)
    return {current, std::nullopt};
  Selection next = inProject(project, current);
  if (folder->systemRole) {
    std::optional<std::string> tab = tabOfRole(*folder->systemRole);
    if (!tab)
      return {current, std::nullopt};
    next.mode = "project";
    next.projectTab = *tab;
    return {std::move(next), tab};
  }
  if (!shift) {
    next.folderId = folderId;
    return {openOn(std::move(next), firstListedDocument(project, folderId)), std::nullopt};
  }
  std::vector<std::string> under = listedDocuments(project, folderId);
  bool allSelected = std::all_of(under.begin(), under.end(), [&](const std::string& id) {
    return contains(next.selectedIds, id);
  });
  if (allSelected) {
    std::set<std::string_view> removed(under.begin(), under.end());
    std::erase_if(next.selectedIds, [&](const std::string& id) { return removed.contains(id); });
  } else {
    for (const std::string& id : under)
      if (!contains(next.selectedIds, id))
        next.selectedIds.push_back(id);
  }
  // The clicked id is a folder and never a selected document: the first selected one is current.
  next.documentId = firstOf(next.selectedIds);
  next.mode = "document";
  return {std::move(next), std::nullopt};
}

Selection selectDocument(const ProjectIndex& project, const Selection& current,
                         const std::string& documentId, bool toggle, bool range) {
  if (!isListableDocument(project, documentId))
    return current;
  Selection next = inProject(project, current);
  next.mode = "document";
  if (range) {
    std::vector<std::string> listed = listedDocuments(project, next.folderId);
    std::optional<std::string> from = next.anchorId ? next.anchorId : next.documentId;
    auto a = from ? std::find(listed.begin(), listed.end(), *from) : listed.end();
    auto b = std::find(listed.begin(), listed.end(), documentId);
    next.documentId = documentId;
    if (a == listed.end() || b == listed.end()) {
      next.selectedIds = {documentId};
      return next;
    }
    // Without an anchor the range starts at the current document; it stays the start of the
    // next range rather than the document this click makes current.
    if (!next.anchorId)
      next.anchorId = *from;
    if (b < a)
      std::swap(a, b);
    next.selectedIds.assign(a, b + 1);
    return next;
  }
  if (toggle) {
    next.anchorId = documentId;
    if (contains(next.selectedIds, documentId)) {
      std::erase(next.selectedIds, documentId);
      next.documentId = firstOf(next.selectedIds);
    } else {
      next.selectedIds.push_back(documentId);
      next.documentId = documentId;
    }
    return next;
  }
  next = openOn(std::move(next), documentId);
  next.anchorId = documentId;
  return next;
}

std::optional<Selection> openDocument(const std::vector<ProjectIndex>& projects,
                                      const Selection& current, const std::string& documentId) {
  for (const ProjectIndex& project : projects) {
    const Node* n = project.find(documentId);
    if (!n || !isListable(*n))
      continue;
    Selection next = startIn(project, current.projectTab);
    next.folderId = n->parentId;
    return openOn(std::move(next), documentId);
  }
  return std::nullopt;
}

Selection restoreSelection(const std::vector<ProjectIndex>& projects, const json& saved) {
  std::optional<std::string> savedTab = savedString(saved, "projectTab");
  std::string tab = savedTab && isProjectTab(*savedTab) ? *savedTab : "brief";
  bool savedProjectMode = savedString(saved, "selectionMode") == "project";
  if (projects.empty())
    return startIn(std::nullopt, "project", tab);
  const ProjectIndex* project = &projects.front();
  if (std::optional<std::string> id = savedString(saved, "projectId"))
    for (const ProjectIndex& p : projects)
      if (p.id == *id) {
        project = &p;
        break;
      }
  Selection next = startIn(*project, tab);
  if (std::optional<std::string> id = savedString(saved, "folderId"))
    if (const Node* f = project->find(*id); f && f->folder)
      next.folderId = id;
  std::optional<std::string> document = savedString(saved, "documentId");
  if (document && !isListableDocument(*project, *document))
    document.reset();
  if (!document && next.folderId)
    document = firstListedDocument(*project, next.folderId);
  if (!document)
    document = firstListedDocument(*project, std::nullopt);
  next = openOn(std::move(next), document);
  next.mode = savedProjectMode || !document ? "project" : "document";
  return next;
}

json savedForm(const Selection& selection) {
  return json{{"projectId", orNull(selection.projectId)},
              {"documentId", orNull(selection.documentId)},
              {"folderId", orNull(selection.folderId)},
              {"selectionMode", selection.mode},
              {"projectTab", selection.projectTab}};
}

Selection remapIds(Selection selection, const std::map<std::string, std::string>& idMap) {
  auto remap = [&](std::string& id) {
    if (auto it = idMap.find(id); it != idMap.end())
      id = it->second;
  };
  auto remapOptional = [&](std::optional<std::string>& id) {
    if (id)
      remap(*id);
  };
  remapOptional(selection.projectId);
  remapOptional(selection.folderId);
  remapOptional(selection.documentId);
  remapOptional(selection.anchorId);
  for (std::string& id : selection.selectedIds)
    remap(id);
  return selection;
}

std::optional<std::string> currentFolderForCreate(const ProjectIndex& project,
                                                  const Selection& selection) {
  if (selection.documentId)
    if (const Node* n = project.find(*selection.documentId))
      return n->parentId;
  if (selection.folderId)
    if (const Node* f = project.find(*selection.folderId); f && f->folder)
      return selection.folderId;
  return std::nullopt;
}

Selection selectionAfterTrash(const ProjectIndex& remaining, Selection current,
                              const std::vector<std::string>& removedIds) {
  std::set<std::string_view> removed(removedIds.begin(), removedIds.end());
  auto gone = [&](const std::optional<std::string>& id) { return id && removed.contains(*id); };
  bool folderGone = gone(current.folderId);
  bool documentGone = gone(current.documentId);
  std::erase_if(current.selectedIds, [&](const std::string& id) { return removed.contains(id); });
  if (gone(current.anchorId))
    current.anchorId.reset();
  if (!folderGone && !documentGone)
    return current;
  if (folderGone)
    current.folderId.reset();
  std::optional<std::string> first = firstListedDocument(remaining, current.folderId);
  return openOn(std::move(current), std::move(first));
}

} // namespace wrendle::client::workspace
