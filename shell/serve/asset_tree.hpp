// The client's built files, embedded in the executable as a read-only tree.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::shell::serve {

// One file as the build embedded it: path relative to the build's root ("assets/index-ab12.js").
struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> bytes;
};

// A directory or a file; `path` is relative to the tree's root. Children keep their stored order.
struct AssetEntry {
  std::string path;
  bool isDirectory = false;
  std::span<const unsigned char> bytes; // files only
  std::vector<AssetEntry> children;     // directories only
};

class AssetTree {
public:
  AssetTree() = default;
  // Builds the tree from a flat file list; directories are created in the order first seen.
  static AssetTree fromFiles(std::span<const EmbeddedFile> files);

  // Finds the entry whose path equals `path` component by component (empty components, as
  // from repeated separators, do not count). Depth-first over the stored order; a directory is
  // searched after its own entry has been compared.
  const AssetEntry* find(std::string_view path) const;

  const std::vector<AssetEntry>& entries() const { return entries_; }

private:
  std::vector<AssetEntry> entries_;
};

// The tree embedded at build time from the page's production build.
const AssetTree& embeddedClient();

} // namespace wrendle::shell::serve
