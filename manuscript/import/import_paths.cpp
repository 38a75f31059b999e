#include "manuscript/import/import_paths.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unicode/coll.h>
#include <unicode/locid.h>

namespace wrendle::manuscript {
namespace {

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    out.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return out;
}

std::string_view lastSegment(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

size_t segmentCount(std::string_view path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) {
    return false;
  }
  return std::equal(
      suffix.begin(), suffix.end(), s.end() - static_cast<long>(suffix.size()),
      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b); });
}

// One collator for the process: root locale, case-insensitive, digits as numbers. ICU
// collators are safe to use from several threads for comparing once built.
const icu::Collator* pathCollator() {
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !c) {
      return std::unique_ptr<icu::Collator>();
    }
    c->setStrength(icu::Collator::SECONDARY);
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return U_SUCCESS(status) ? std::move(c) : std::unique_ptr<icu::Collator>();
  }();
  return collator.get();
}

} // namespace

std::string normalisePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const char slash = c == '\\' ? '/' : c;
    if (slash == '/' && (out.empty() || out.back() == '/')) {
      continue; // leading slashes and runs of slashes
    }
    out += slash;
  }
  return std::string(text::trimJs(out));
}

std::string normaliseArchivePath(std::string_view path) {
  const std::string normal = normalisePath(path);
  std::string out;
  for (std::string_view segment : segments(normal)) {
    const std::string_view trimmed = text::trimJs(segment);
    if (trimmed.empty() || trimmed == "." || trimmed == "..") {
      continue;
    }
    if (!out.empty()) {
      out += '/';
    }
    out += segment;
  }
  return out;
}

bool isJunkPath(std::string_view path) {
  if (path.starts_with("__MACOSX/")) {
    return true;
  }
  for (std::string_view segment : segments(path)) {
    if (segment.starts_with("._")) {
      return true;
    }
  }
  const std::string_view name = lastSegment(path);
  return name == ".DS_Store" || name == "Thumbs.db";
}

void stripCommonRoot(std::vector<std::string>& paths) {
  if (paths.empty()) {
    return;
  }
  const std::string_view first = paths.front();
  const size_t slash = first.find('/');
  if (slash == std::string_view::npos) {
    return;
  }
  const std::string root(first.substr(0, slash + 1));
  for (const std::string& p : paths) {
    if (!p.starts_with(root) || p.size() == root.size()) {
      return;
    }
  }
  for (std::string& p : paths) {
    p.erase(0, root.size());
  }
}

std::string_view parentPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::vector<std::string> ancestorPaths(std::string_view path) {
  std::vector<std::string> out;
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    out.emplace_back(path.substr(0, slash));
  }
  return out;
}

bool pathLess(std::string_view a, std::string_view b) {
  const size_t sa = segmentCount(a);
  const size_t sb = segmentCount(b);
  if (sa != sb) {
    return sa < sb;
  }
  if (const icu::Collator* collator = pathCollator()) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) {
      return r == UCOL_LESS;
    }
  }
  return a < b;
}

std::vector<std::string> folderPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    for (std::string& a : ancestorPaths(p)) {
      out.push_back(std::move(a));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& x, const std::string& y) { return pathLess(x, y); });
  return out;
}

std::string titleFromPath(std::string_view path) {
  std::string_view name = lastSegment(path);
  for (std::string_view ext : {".md", ".markdown", ".mdown", ".mkdn", ".txt"}) {
    if (endsWithNoCase(name, ext)) {
      name.remove_suffix(ext.size());
      break;
    }
  }
  name = text::trimJs(name);
  return name.empty() ? std::string("Imported") : std::string(name);
}

std::string extensionOf(std::string_view path) {
  const std::string_view name = lastSegment(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  std::string ext(name.substr(dot));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return ext;
}

} // namespace wrendle::manuscript
