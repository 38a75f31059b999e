// What the navigator shows of one project: the middle column's listing (documents first, then
// a section per child folder), the Library's document count, the folder tree and the system
// folders with their card counts. Pure functions of a ProjectIndex.
#pragma once

#include "client/workspace/model.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::workspace {

// One row of the middle column.
//
// | kind     | id           | title            | depth                         | status | count |
// |----------|--------------|------------------|-------------------------------|--------|-------|
// | Document | document id  | document title   | 0 for the listed folder's own | yes    | 0     |
// | Section  | folder id    | folder title     | the level of the folder       | ""     | direct
// child documents |
struct ListingRow {
  enum class Kind { Document, Section };
  Kind kind = Kind::Document;
  std::string id;
  std::string title;
  int depth = 0;
  std::string status;    // documents only
  std::size_t count = 0; // sections only: listable documents directly inside the folder
  bool operator==(const ListingRow&) const = default;
};

// The listing of a folder (nullopt: the top level): its children that are not system folders
// nor Brief-titled, in sibling order; first the listable documents at this depth, then for
// each child folder a section header followed by that folder's listing one level deeper.
// Empty for an id that is not a folder of the project. Cycles in bad data end the walk.
std::vector<ListingRow> listing(const ProjectIndex& project,
                                const std::optional<std::string>& folderId);
// The document ids of that listing, in its order.
std::vector<std::string> listedDocuments(const ProjectIndex& project,
                                         const std::optional<std::string>& folderId);
// The first document of that listing: what selecting the folder or the project opens.
std::optional<std::string> firstListedDocument(const ProjectIndex& project,
                                               const std::optional<std::string>& folderId);
// The number of documents of the top-level listing (the Library row's "N documents").
std::size_t topLevelDocumentCount(const ProjectIndex& project);

// An ordinary folder of the tree, indented by depth (0 at the top level).
struct TreeFolder {
  std::string id;
  std::string title;
  int depth = 0;
  bool operator==(const TreeFolder&) const = default;
};
// The ordinary folders (no system role, not Brief-titled), depth first in sibling order.
std::vector<TreeFolder> folderTree(const ProjectIndex& project);

// A system folder with the number of cards of its kind.
struct SystemFolder {
  std::string id;
  std::string role; // characters, locations, charter, sources
  std::size_t count = 0;
  bool operator==(const SystemFolder&) const = default;
};
// The folders with a known system role, in the project's order.
std::vector<SystemFolder> systemFolders(const ProjectIndex& project);

} // namespace wrendle::client::workspace
