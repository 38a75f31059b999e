// The workspace selection and its rules: selecting a project, a folder or documents (click,
// Ctrl toggle, Shift range, Shift on a folder), restoring the saved selection on start, its
// saved form, remapping temporary ids once the service has given real ones, the folder a new
// document goes to (Ctrl+N) and what remains selected after a trash. Pure functions: each
// answers the next selection; nothing here stores or publishes it.
//
// The saved form (written on every change, read on start):
//
// | field           | type           | meaning                                         |
// |-----------------|----------------|-------------------------------------------------|
// | `projectId`     | string or null | the selected project                            |
// | `documentId`    | string or null | the current document                            |
// | `folderId`      | string or null | the selected folder                             |
// | `selectionMode` | string         | "document" or "project"                         |
// | `projectTab`    | string         | brief, characters, locations, story-bible, bibliography |
#pragma once

#include "base/json.hpp"
#include "client/workspace/model.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::workspace {

struct Selection {
  std::optional<std::string> projectId;
  std::optional<std::string> folderId;   // nullopt: the top level
  std::optional<std::string> documentId; // the current document
  std::vector<std::string> selectedIds;  // selected documents, in selection order
  std::optional<std::string> anchorId;   // where a Shift range starts (else the current one)
  std::string mode = "document";         // document, project
  std::string projectTab = "brief";      // brief, characters, locations, story-bible, bibliography
  bool operator==(const Selection&) const = default;
};

// Selecting a project: no folder, the first document of its listing alone, mode document. The
// tab is kept.
Selection selectProject(const ProjectIndex& project, const Selection& current);

// Selecting a folder. A system folder opens its card tab: the answer is the current selection
// in mode project with that tab, and `openTab` names it. An ordinary folder becomes the
// selected folder with the first document of its listing alone; with `shift`, the listable
// documents under it (in listing order) are toggled in the selection instead — all removed
// when all were selected, else the missing ones added — and the current document becomes the
// first selected one. An id that is not a folder of the project changes nothing.
struct FolderChoice {
  Selection selection;
  std::optional<std::string> openTab; // set for a system folder
};
FolderChoice selectFolder(const ProjectIndex& project, const Selection& current,
                          const std::string& folderId, bool shift);

// Selecting a document of the listing. Plain: it alone, and it becomes the anchor. `toggle`
// (Ctrl/Cmd): added or removed, it becomes the anchor; when removed the current document
// becomes the first remaining selected one. `range` (Shift, wins over toggle): the listing's
// documents from the anchor (else the current document, which then becomes the anchor) to it,
// inclusive, in listing order, the anchor unmoved; when either end is outside the listing only
// it is selected. An id that is not a listable document of the project changes nothing. Mode
// becomes document.
Selection selectDocument(const ProjectIndex& project, const Selection& current,
                         const std::string& documentId, bool toggle, bool range);

// Opening a document by id from elsewhere (search, goals): the project that holds it, its
// folder and the document alone, mode document; nullopt when no project holds it as a listable
// document.
std::optional<Selection> openDocument(const std::vector<ProjectIndex>& projects,
                                      const Selection& current, const std::string& documentId);

// The selection on start from the saved form (any JSON; wrong types read as absent): the saved
// project if it still exists, else the first; the saved folder only if it is a folder of that
// project; the saved document only if it is a listable document of that project, else the
// first of the folder's listing, else of the project's. Mode project when saved so or when no
// document was found; the tab when it is one of the five, else brief.
Selection restoreSelection(const std::vector<ProjectIndex>& projects, const json& saved);

// The saved form of a selection (the table above).
json savedForm(const Selection& selection);

// Every id of the selection (project, folder, document, selected ids, anchor) mapped through
// `idMap` (temporary id → real id); ids not in the map stay.
Selection remapIds(Selection selection, const std::map<std::string, std::string>& idMap);

// Where Ctrl+N creates a document: the folder of the current document (nullopt when it sits at
// the top level), else the selected folder, else the top level (nullopt).
std::optional<std::string> currentFolderForCreate(const ProjectIndex& project,
                                                  const Selection& selection);

// The selection once `removedIds` (a trashed node and its descendants) are gone; `remaining` is
// the project without them. Removed ids leave the selection and the anchor. When the current
// document or the selected folder was removed, the folder falls back to none if it was removed
// and the current document becomes the first document of that folder's listing, alone.
Selection selectionAfterTrash(const ProjectIndex& remaining, Selection current,
                              const std::vector<std::string>& removedIds);

} // namespace wrendle::client::workspace
