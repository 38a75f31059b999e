#include "manuscript/common/zip_reader.hpp"
#include "manuscript/common/zip_writer.hpp"

#include <gtest/gtest.h>

namespace wrendle::manuscript {
namespace {

std::string zipOf(std::vector<ZipItem> items) {
  auto zip = writeZip(items);
  EXPECT_TRUE(zip.ok());
  return zip.ok() ? *zip : std::string();
}

// Rewrites the uncompressed size of every entry in the central directory, as a hostile
// producer would to slip a large entry past the declared-size checks.
std::string withDeclaredSize(std::string zip, std::uint32_t size) {
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    for (int b = 0; b < 4; ++b) {
      zip[at + 24 + b] = static_cast<char>((size >> (8 * b)) & 0xff);
    }
  }
  return zip;
}

TEST(ZipReader, RoundTripsWhatTheWriterWrote) {
  const std::string big(300'000, 'x');
  auto reader = ZipReader::open(zipOf({{"mimetype", "application/epub+zip", true},
                                       {"Novel/", ""},
                                       {"Novel/ch1.md", "# One\n"},
                                       {"Novel/big.txt", big}}));
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  ASSERT_EQ(reader->entries().size(), 4u);
  EXPECT_EQ(reader->entries()[0].name, "mimetype");
  EXPECT_EQ(reader->entries()[0].size, reader->entries()[0].compressedSize) << "stored";
  EXPECT_TRUE(reader->entries()[1].isDirectory);
  EXPECT_EQ(*reader->read("Novel/ch1.md"), "# One\n");
  EXPECT_EQ(*reader->read("Novel/big.txt"), big);
  EXPECT_EQ(reader->read("missing").error().kind, ErrorKind::NotFound);
}

TEST(ZipReader, SameItemsGiveSameBytes) {
  EXPECT_EQ(zipOf({{"a.md", "A"}}), zipOf({{"a.md", "A"}}));
}

TEST(ZipReader, RefusesHostileArchives) {
  std::vector<ZipItem> many;
  for (int i = 0; i < 12; ++i) {
    many.push_back({"f" + std::to_string(i) + ".txt", "x"});
  }
  const std::string bomb(4u << 20, '\0'); // deflates about a thousand times
  struct Row {
    const char* label;
    std::string bytes;
    ZipLimits limits;
    const char* message;
  };
  const Row rows[] = {
      {"not a zip", "hello, world", {}, "This file is not a ZIP archive."},
      {"empty", "", {}, "This file is not a ZIP archive."},
      {"truncated", zipOf({{"a.txt", "abc"}}).substr(0, 30), {}, "This file is not a ZIP archive."},
      {"too many entries", zipOf(many), {.maxEntries = 10}, "more than 10 entries"},
      {"compression ratio", zipOf({{"bomb.txt", bomb}}), {}, "compressed more than 200 times"},
      {"entry size",
       zipOf({{"big.txt", std::string(3u << 20, 'a')}}),
       {.maxEntryBytes = 2u << 20, .maxRatio = 1e9},
       "an entry inflates to more than 2 MiB"},
      {"total size",
       zipOf({{"a.txt", std::string(1u << 20, 'a')}, {"b.txt", std::string(1u << 20, 'b')}}),
       {.maxTotalBytes = (1u << 20) + 10, .maxRatio = 1e9},
       "entries inflate to more than 1 MiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto reader = ZipReader::open(row.bytes, row.limits);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().kind, ErrorKind::Invalid);
    EXPECT_NE(reader.error().message.find(row.message), std::string::npos)
        << reader.error().message;
  }
}

TEST(ZipReader, EntryInflatingPastItsDeclaredSizeIsDamaged) {
  // Stored, so the data really holds 26 bytes while the directory now says 3.
  auto reader =
      ZipReader::open(withDeclaredSize(zipOf({{"a.txt", "abcdefghijklmnopqrstuvwxyz", true}}), 3));
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto data = reader->read("a.txt");
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().message, "The archive entry a.txt is damaged.");
}

TEST(ZipReader, ReadsCountAgainstTheTotalBudget) {
  const std::string part(600'000, 'p');
  auto reader =
      ZipReader::open(zipOf({{"a.txt", part}}), {.maxTotalBytes = 1'000'000, .maxRatio = 1e9});
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  EXPECT_TRUE(reader->read("a.txt").ok());
  auto again = reader->read("a.txt");
  ASSERT_FALSE(again.ok()) << "reading one entry twice still counts twice";
  EXPECT_NE(again.error().message.find("inflate to more than"), std::string::npos);
}

} // namespace
} // namespace wrendle::manuscript
