// Paths of files brought in for import: how they are normalised, which are junk, how a shared
// top folder is stripped, how they are ordered and titled. Paths are "/"-separated text only;
// they name documents and folders in a project and are never opened on the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wrendle::manuscript {

// Backslashes become slashes, leading slashes go, runs of slashes become one, then trimmed.
std::string normalisePath(std::string_view path);

// Same, for names read from inside a ZIP: additionally drops empty, "." and ".." segments, so
// an entry "../../etc/x.md" lands at "etc/x.md" within the import and never above it.
std::string normaliseArchivePath(std::string_view path);

// `__MACOSX/…`, any segment starting with "._", and files named `.DS_Store` or `Thumbs.db`.
bool isJunkPath(std::string_view normalisedPath);

// When every path has at least two segments and all share the first, removes it from all.
void stripCommonRoot(std::vector<std::string>& paths);

// The path without its last segment; empty for a single segment.
std::string_view parentPath(std::string_view path);

// Every leading prefix of the path's folders: "a/b/c.md" -> "a", "a/b".
std::vector<std::string> ancestorPaths(std::string_view path);

// Path order: fewer segments first, then a natural, case-insensitive collation (digits compare
// as numbers: "ch2" before "ch10"). A strict weak order.
bool pathLess(std::string_view a, std::string_view b);

// The folders that hold these paths: all their ancestors, once each, in path order.
std::vector<std::string> folderPaths(const std::vector<std::string>& paths);

// The title a path gives a document or folder: its last segment without a final .md,
// .markdown, .mdown, .mkdn or .txt (any case), trimmed; "Imported" when nothing is left.
std::string titleFromPath(std::string_view path);

// The lower-cased extension of the last segment with its dot (".md"), or empty when the last
// segment has none (a leading dot does not start an extension).
std::string extensionOf(std::string_view path);

} // namespace wrendle::manuscript
