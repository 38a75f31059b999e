// What an import creates, worked out before anything is created: the folders (ancestors of
// the converted files, in path order), the documents with the path of their folder, and the
// skipped files with their reasons. Loose files keep the order they were given in; the
// entries of a folder ZIP are sorted in path order.
#pragma once

#include "base/result.hpp"
#include "manuscript/import/imported_document.hpp"

#include <string>
#include <vector>

namespace wrendle::manuscript {

// A file brought in for import: its path as the chooser or the drop gave it, and its bytes.
struct ImportCandidate {
  std::string path;
  std::string bytes;
};

struct ConvertedFile {
  std::string path; // normalised, common root stripped; its parent path names its folder
  ImportedDocument document;
};

struct SkippedFile {
  std::string path;
  std::string reason;
};

struct ImportPlan {
  std::vector<std::string> folders; // in path order; a parent before its children
  std::vector<ConvertedFile> documents;
  std::vector<SkippedFile> skipped;
};

// Loose files: paths normalised, junk dropped, the common root stripped unless
// `keepRootFolder` (the folder chooser and drops keep it), every file converted.
ImportPlan planFileImport(std::vector<ImportCandidate> candidates, bool keepRootFolder);

// A folder ZIP: directories and junk dropped, entry names normalised (never above the
// import's root), the common root stripped, every entry converted. Fails only when the bytes
// are not a ZIP or break its limits; a damaged entry is a skipped file.
Result<ImportPlan> planFolderZipImport(std::string zipBytes);

} // namespace wrendle::manuscript
