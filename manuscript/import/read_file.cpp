#include "manuscript/import/read_file.hpp"

#include "base/text.hpp"
#include "manuscript/import/convert_docx.hpp"
#include "manuscript/import/convert_text.hpp"
#include "manuscript/import/import_paths.hpp"

#include <algorithm>
#include <optional>

namespace wrendle::manuscript {
namespace {

constexpr size_t kBinaryProbeBytes = 4096;
constexpr double kBinaryControlShare = 0.08;

struct Unsupported {
  std::string_view extension;
  std::string_view reason;
};
constexpr Unsupported kUnsupported[] = {
    {".doc", "Legacy Word documents are not supported yet."},
    {".rtf", "RTF import is not supported yet."},
    {".pdf", "PDF import is not supported yet."},
    {".scriv", "Import an export from Scrivener for now."},
    {".ulyz", "Export from Ulysses as Markdown or plain text first."},
    {".pages", "Export from Pages as Markdown, text, or DOCX first."},
};
constexpr std::string_view kArchiveTextExtensions[] = {".md",  ".markdown", ".mdown", ".mkdn",
                                                       ".txt", ".text",     ".docx"};

constexpr const char* kNotText = "The file does not look like readable text.";
constexpr const char* kBadEncoding = "The text encoding is not supported yet.";
constexpr const char* kEmpty = "The file is empty.";
constexpr const char* kNotImportedFromZip =
    "Only Markdown, text, DOCX, and Ulysses text files are imported from ZIP.";

std::optional<std::string_view> unsupportedReason(std::string_view extension) {
  for (const Unsupported& u : kUnsupported) {
    if (u.extension == extension) {
      return u.reason;
    }
  }
  return std::nullopt;
}

std::string_view fileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FileConversion docx(std::string_view path, std::string bytes) {
  Result<ImportedDocument> converted = convertDocx(fileName(path), std::move(bytes));
  if (!converted.ok()) {
    return ImportSkip{converted.error().message};
  }
  return std::move(*converted);
}

// Strict UTF-8, not blank, then text or Markdown.
FileConversion text(std::string_view path, std::string_view bytes) {
  if (!text::isValidUtf8(bytes)) {
    return ImportSkip{kBadEncoding};
  }
  if (text::trimJs(bytes).empty()) {
    return ImportSkip{kEmpty};
  }
  return convertText(fileName(path), bytes, looksLikeMarkdown(path, bytes));
}

} // namespace

bool looksBinary(std::string_view bytes) {
  const std::string_view probe = bytes.substr(0, kBinaryProbeBytes);
  if (probe.empty()) {
    return false;
  }
  size_t control = 0;
  for (char ch : probe) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0) {
      return true;
    }
    if (b < 7 || (b >= 15 && b <= 31)) {
      ++control;
    }
  }
  return static_cast<double>(control) / static_cast<double>(probe.size()) > kBinaryControlShare;
}

FileConversion convertLooseFile(std::string_view path, std::string bytes) {
  const std::string extension = extensionOf(path);
  if (auto reason = unsupportedReason(extension)) {
    return ImportSkip{std::string(*reason)};
  }
  if (looksBinary(bytes)) {
    if (extension == ".docx") {
      return docx(path, std::move(bytes));
    }
    return ImportSkip{kNotText};
  }
  return text(path, bytes);
}

FileConversion convertArchiveEntry(std::string_view path, std::string bytes) {
  const std::string extension = extensionOf(path);
  if (auto reason = unsupportedReason(extension)) {
    return ImportSkip{std::string(*reason)};
  }
  if (!extension.empty() &&
      std::find(std::begin(kArchiveTextExtensions), std::end(kArchiveTextExtensions), extension) ==
          std::end(kArchiveTextExtensions)) {
    return ImportSkip{kNotImportedFromZip};
  }
  if (extension == ".docx") {
    return docx(path, std::move(bytes));
  }
  if (looksBinary(bytes)) {
    return ImportSkip{kNotText};
  }
  return text(path, bytes);
}

} // namespace wrendle::manuscript
