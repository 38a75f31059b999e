// Reading ZIP containers (DOCX, EPUB, folder ZIPs, project archives) that come from outside:
// every limit below is checked before a byte is inflated, and again while inflating, so a
// hostile file is refused with a clear error instead of filling memory. Entry names are text
// only; nothing here (or in its callers) ever uses them as file-system paths.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrendle::manuscript {

struct ZipLimits {
  // A manuscript folder holds a few hundred files and a DOCX a few dozen parts.
  size_t maxEntries = 10'000;
  // What one upload may unpack to in memory, summed over the entries read.
  std::uint64_t maxTotalBytes = 256ull << 20;
  // One part: the document.xml of a 500,000-word novel is well under this.
  std::uint64_t maxEntryBytes = 128ull << 20;
  // Text and XML deflate 3-20x; a zip bomb inflates thousands of times. The ratio is checked
  // only for entries above kRatioFloorBytes, where a bomb starts to matter.
  double maxRatio = 200.0;
};

// Entries smaller than this are never refused for their compression ratio.
inline constexpr std::uint64_t kRatioFloorBytes = 1u << 20;

struct ZipEntry {
  std::string name;       // as stored (UTF-8; CP437 names converted, invalid bytes U+FFFD)
  std::uint64_t size = 0; // uncompressed size the archive declares
  std::uint64_t compressedSize = 0;
  bool isDirectory = false; // name ends in "/"
};

// An opened ZIP over bytes it owns. Not thread-safe; reads are sequential.
class ZipReader {
public:
  // Opens the bytes as a ZIP. Fails with Invalid "This file is not a ZIP archive." when the
  // central directory is missing or broken, and with Invalid naming the limit when the archive
  // has too many entries, declares more than maxTotalBytes in all, an entry above
  // maxEntryBytes or one whose compression ratio exceeds maxRatio.
  static Result<ZipReader> open(std::string bytes, ZipLimits limits = {});

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Index of the entry with exactly this name.
  std::optional<size_t> find(std::string_view name) const;

  // Inflates one entry. Fails with Invalid when the data is corrupt (CRC, truncated), when it
  // inflates past its declared size, or when the bytes read so far would pass maxTotalBytes.
  Result<std::string> read(size_t index);
  // read(find(name)); NotFound when there is no such entry.
  Result<std::string> read(std::string_view name);

private:
  struct State;
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::vector<ZipEntry> entries_;
};

} // namespace wrendle::manuscript
