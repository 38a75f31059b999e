#include "manuscript/import/import_plan.hpp"

#include "manuscript/common/zip_reader.hpp"
#include "manuscript/import/import_paths.hpp"
#include "manuscript/import/read_file.hpp"

#include <algorithm>

namespace wrendle::manuscript {
namespace {

void addConversion(ImportPlan& plan, std::string path, FileConversion conversion) {
  if (auto* skip = std::get_if<ImportSkip>(&conversion)) {
    plan.skipped.push_back({std::move(path), std::move(skip->reason)});
  } else {
    plan.documents.push_back({std::move(path), std::get<ImportedDocument>(std::move(conversion))});
  }
}

void addFolders(ImportPlan& plan) {
  std::vector<std::string> paths;
  paths.reserve(plan.documents.size());
  for (const ConvertedFile& f : plan.documents) {
    paths.push_back(f.path);
  }
  plan.folders = folderPaths(paths);
}

// Drops junk and strips the common root; answers the indexes of the kept items with their
// final paths.
template <typename Item, typename PathOf>
std::vector<std::pair<size_t, std::string>> keptPaths(const std::vector<Item>& items, PathOf pathOf,
                                                      bool stripRoot) {
  std::vector<size_t> indexes;
  std::vector<std::string> paths;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string path = pathOf(items[i]);
    if (path.empty() || isJunkPath(path)) {
      continue;
    }
    indexes.push_back(i);
    paths.push_back(std::move(path));
  }
  if (stripRoot) {
    stripCommonRoot(paths);
  }
  std::vector<std::pair<size_t, std::string>> out;
  out.reserve(paths.size());
  for (size_t k = 0; k < paths.size(); ++k) {
    out.emplace_back(indexes[k], std::move(paths[k]));
  }
  return out;
}

} // namespace

ImportPlan planFileImport(std::vector<ImportCandidate> candidates, bool keepRootFolder) {
  ImportPlan plan;
  const auto kept = keptPaths(
      candidates, [](const ImportCandidate& c) { return normalisePath(c.path); }, !keepRootFolder);
  for (const auto& [index, path] : kept) {
    addConversion(plan, path, convertLooseFile(path, std::move(candidates[index].bytes)));
  }
  addFolders(plan);
  return plan;
}

Result<ImportPlan> planFolderZipImport(std::string zipBytes) {
  Result<ZipReader> opened = ZipReader::open(std::move(zipBytes));
  if (!opened.ok()) {
    return fail(std::move(opened).error());
  }
  ZipReader& zip = *opened;
  const std::vector<ZipEntry>& entries = zip.entries();
  auto kept = keptPaths(
      entries,
      [](const ZipEntry& e) {
        return e.isDirectory ? std::string() : normaliseArchivePath(e.name);
      },
      true);
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return pathLess(a.second, b.second); });

  ImportPlan plan;
  for (auto& [index, path] : kept) {
    Result<std::string> bytes = zip.read(index);
    if (!bytes.ok()) {
      plan.skipped.push_back({std::move(path), bytes.error().message});
      continue;
    }
    FileConversion conversion = convertArchiveEntry(path, std::move(*bytes));
    addConversion(plan, std::move(path), std::move(conversion));
  }
  addFolders(plan);
  return plan;
}

} // namespace wrendle::manuscript
