// The project archive: a ZIP of the project as files, for the author to keep and to import
// again. Layout (every name made safe from titles; see safeFileName):
//
//   <Project>/project.json                 everything needed to rebuild the project (below)
//   <Project>/<Folder>/…/<NN Title>.md     each document as Markdown, a readable copy
//   <Project>/<Folder>/                    each folder (so empty folders survive)
//
// project.json (UTF-8, keys in this order):
//
//   format       "wrendle-project-archive"
//   version      1
//   project      {name, kind, language}
//   nodes        [{key, parentKey|null, nodeKind "document"|"folder", systemRole|null, title,
//                  status "draft"|"canon"|"material", file, contentJson (object), contentText}]
//                parents before their children, siblings in their order; `file` is the path
//                of the node's Markdown file (or folder) inside <Project>/
//   annotations  [{documentKey, rangeFrom, rangeTo, quote, body, state "open"|"resolved"|
//                  "ignored"}]
//   cards        [objects] story cards, carried as they are
//
// Reading back uses project.json alone: the Markdown files are for people.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::manuscript {

struct ArchiveNode {
  std::string key;
  std::optional<std::string> parentKey;
  std::string nodeKind = "document";
  std::optional<std::string> systemRole;
  std::string title;
  std::string status = "draft";
  std::string contentJson; // the stored tree as JSON text
  std::string contentText;
};

struct ArchiveAnnotation {
  std::string documentKey;
  std::int64_t rangeFrom = 0;
  std::int64_t rangeTo = 0;
  std::string quote;
  std::string body;
  std::string state = "open";
};

struct ProjectArchive {
  std::string name;
  std::string kind;
  std::string language = "auto";
  std::vector<ArchiveNode> nodes; // parents first, siblings in order
  std::vector<ArchiveAnnotation> annotations;
  ordered_json cards = ordered_json::array();
};

// Limits on what an archive may ask the service to create, each refused with a clear error.
inline constexpr size_t kMaxArchiveNodes = 10'000;       // a large series bible
inline constexpr size_t kMaxArchiveAnnotations = 50'000; // many notes per chapter
inline constexpr size_t kMaxArchiveCards = 10'000;
inline constexpr int kMaxArchiveTreeDepth = 64;      // folders within folders
inline constexpr size_t kMaxArchiveTitleUnits = 500; // UTF-16 units

// The ZIP for a project. A node whose contentJson does not parse is written with the empty
// document. Fails only when ZIP writing fails.
Result<std::string> writeProjectArchive(const ProjectArchive& archive);

// Reads an archive back. Fails with Invalid and a readable reason: not a ZIP or refused by the
// ZIP limits, no or several project.json, malformed JSON, a wrong format or version, any field
// missing or out of range, unknown parent keys, a cycle or a tree too deep, a content tree
// that is not a valid document, an annotation on an unknown document. Nothing is partially
// read: either the whole archive is valid or the error says what is wrong.
Result<ProjectArchive> readProjectArchive(std::string zipBytes);

// Whether a ZIP holds an entry named project.json at its root or at the end of a path (the
// client's test for "this is a project archive").
bool holdsProjectJson(std::string_view zipBytes);

// A file name made from a title: characters that are unsafe in file names or in a ZIP path
// (/ \ : * ? " < > | and control characters) become "-", white space collapses, leading dots
// go, at most `maxBytes` UTF-8 bytes (never cutting a character), `fallback` when empty.
std::string safeFileName(std::string_view title, std::string_view fallback, size_t maxBytes = 80);

} // namespace wrendle::manuscript
