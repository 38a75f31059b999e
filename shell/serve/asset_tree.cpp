#include "shell/serve/asset_tree.hpp"

#include <algorithm>

namespace wrendle::shell::serve {

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (!part.empty()) {
      out.push_back(part);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return out;
}

const AssetEntry* search(const std::vector<AssetEntry>& entries,
                         const std::vector<std::string_view>& wanted) {
  for (const auto& entry : entries) {
    if (components(entry.path) == wanted) {
      return &entry;
    }
    if (entry.isDirectory) {
      if (const auto* found = search(entry.children, wanted)) {
        return found;
      }
    }
  }
  return nullptr;
}

} // namespace

AssetTree AssetTree::fromFiles(std::span<const EmbeddedFile> files) {
  AssetTree tree;
  for (const auto& file : files) {
    auto parts = components(file.path);
    if (parts.empty()) {
      continue;
    }
    std::vector<AssetEntry>* level = &tree.entries_;
    std::string prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      prefix += prefix.empty() ? "" : "/";
      prefix += parts[i];
      auto it = std::find_if(level->begin(), level->end(), [&](const AssetEntry& e) {
        return e.isDirectory && e.path == prefix;
      });
      if (it == level->end()) {
        level->push_back(AssetEntry{prefix, true, {}, {}});
        it = level->end() - 1;
      }
      level = &it->children;
    }
    prefix += prefix.empty() ? "" : "/";
    prefix += parts.back();
    level->push_back(AssetEntry{prefix, false, file.bytes, {}});
  }
  return tree;
}

const AssetEntry* AssetTree::find(std::string_view path) const {
  return search(entries_, components(path));
}

} // namespace wrendle::shell::serve
