// ZIP reading over libzip.
//
// 1. open: libzip reads the central directory from a buffer source over our own copy of the
//    bytes; every entry is stat'ed and the declared sizes are checked against the limits
//    before anything is inflated.
// 2. read: the entry is inflated in chunks; the count of bytes actually produced is checked
//    against the declared size (a lying header cannot inflate further) and against the running
//    total of the reader. libzip checks the CRC at the end of the entry.
#include "manuscript/common/zip_reader.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <zip.h>

namespace wrendle::manuscript {

struct ZipReader::State {
  std::string bytes; // the buffer source reads from here; it outlives the archive
  zip_t* archive = nullptr;
  ZipLimits limits;
  std::uint64_t bytesRead = 0;

  ~State() {
    if (archive != nullptr) {
      zip_discard(archive);
    }
  }
};

namespace {

constexpr const char* kNotZip = "This file is not a ZIP archive.";

Error limitError(std::string what) {
  return Error::invalid("The archive is refused: " + std::move(what) + ".");
}

std::string mib(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(std::string bytes, ZipLimits limits) {
  auto state = std::make_unique<State>();
  state->bytes = std::move(bytes);
  state->limits = limits;
  if (state->bytes.empty()) {
    return fail(Error::invalid(kNotZip));
  }

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return fail(Error::internal("could not create a ZIP source"));
  }
  state->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (state->archive == nullptr) {
    zip_source_free(source);
    return fail(Error::invalid(kNotZip));
  }

  const zip_int64_t count = zip_get_num_entries(state->archive, 0);
  if (count < 0) {
    return fail(Error::invalid(kNotZip));
  }
  if (static_cast<std::uint64_t>(count) > limits.maxEntries) {
    return fail(limitError("more than " + std::to_string(limits.maxEntries) + " entries"));
  }

  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  std::uint64_t declaredTotal = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(state->archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0 ||
        (st.valid & ZIP_STAT_COMP_SIZE) == 0) {
      return fail(Error::invalid(kNotZip));
    }
    ZipEntry entry;
    entry.name = text::toValidUtf8(st.name);
    entry.size = st.size;
    entry.compressedSize = st.comp_size;
    entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
    if (entry.size > limits.maxEntryBytes) {
      return fail(limitError("an entry inflates to more than " + mib(limits.maxEntryBytes)));
    }
    if (entry.size > kRatioFloorBytes &&
        static_cast<double>(entry.size) >
            limits.maxRatio *
                static_cast<double>(std::max<std::uint64_t>(entry.compressedSize, 1))) {
      return fail(limitError("an entry is compressed more than " +
                             std::to_string(static_cast<int>(limits.maxRatio)) + " times"));
    }
    declaredTotal += entry.size;
    if (declaredTotal > limits.maxTotalBytes) {
      return fail(limitError("its entries inflate to more than " + mib(limits.maxTotalBytes)));
    }
    entries.push_back(std::move(entry));
  }

  ZipReader reader(std::move(state));
  reader.entries_ = std::move(entries);
  return reader;
}

std::optional<size_t> ZipReader::find(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) {
      return i;
    }
  }
  return std::nullopt;
}

Result<std::string> ZipReader::read(std::string_view name) {
  const auto index = find(name);
  if (!index) {
    return fail(Error::notFound("The archive has no entry " + std::string(name) + "."));
  }
  return read(*index);
}

Result<std::string> ZipReader::read(size_t index) {
  if (index >= entries_.size()) {
    return fail(Error::notFound("no such ZIP entry"));
  }
  const ZipEntry& entry = entries_[index];
  State& s = *state_;
  if (s.bytesRead + entry.size > s.limits.maxTotalBytes) {
    return fail(limitError("its entries inflate to more than " + mib(s.limits.maxTotalBytes)));
  }
  zip_file_t* file = zip_fopen_index(s.archive, index, 0);
  if (file == nullptr) {
    return fail(Error::invalid("The archive entry " + entry.name + " cannot be read."));
  }
  std::string out;
  out.resize(static_cast<size_t>(entry.size));
  // One byte more than declared: producing it proves the header lied.
  std::string probe(1, '\0');
  size_t filled = 0;
  bool corrupt = false;
  while (filled < out.size()) {
    const zip_int64_t n = zip_fread(file, out.data() + filled, out.size() - filled);
    if (n < 0) {
      corrupt = true;
      break;
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<size_t>(n);
  }
  if (!corrupt && filled == out.size()) {
    const zip_int64_t extra = zip_fread(file, probe.data(), 1);
    corrupt = extra != 0;
  } else {
    corrupt = true;
  }
  zip_fclose(file);
  if (corrupt) {
    return fail(Error::invalid("The archive entry " + entry.name + " is damaged."));
  }
  s.bytesRead += entry.size;
  return out;
}

} // namespace wrendle::manuscript
