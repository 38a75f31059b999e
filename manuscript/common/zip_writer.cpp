#include "manuscript/common/zip_writer.hpp"

#include <cstdio>
#include <zip.h>

namespace wrendle::manuscript {
namespace {

// 2020-01-01 00:00 UTC: a fixed time keeps archives reproducible.
constexpr time_t kFixedMtime = 1577836800;

// zlib's own default. libzip's (0) means level 9, which spends a quarter more time on a
// novel's WordprocessingML for files under 1% smaller.
constexpr zip_uint32_t kDeflateLevel = 6;

Error zipFailure(zip_error_t* error) {
  return Error::internal(std::string("ZIP writing failed: ") + zip_error_strerror(error));
}

} // namespace

Result<std::string> writeZip(const std::vector<ZipItem>& items) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    Error e = zipFailure(&error);
    zip_error_fini(&error);
    return fail(e);
  }
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    Error e = zipFailure(&error);
    zip_error_fini(&error);
    zip_source_free(buffer);
    return fail(e);
  }
  zip_error_fini(&error);
  zip_source_keep(buffer); // the archive's close would free it; we read the result from it

  auto abandon = [&](const char* what) {
    Error e =
        Error::internal(std::string("ZIP writing failed: ") + what + ": " + zip_strerror(archive));
    zip_discard(archive);
    zip_source_free(buffer);
    return e;
  };
  for (const ZipItem& item : items) {
    zip_source_t* data = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
    if (data == nullptr) {
      return fail(abandon("entry data"));
    }
    const zip_int64_t index =
        zip_file_add(archive, item.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(data);
      return fail(abandon("entry"));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 kDeflateLevel) != 0 ||
        zip_file_set_mtime(archive, i, kFixedMtime, 0) != 0) {
      return fail(abandon("entry settings"));
    }
  }
  if (zip_close(archive) != 0) {
    return fail(abandon("close"));
  }

  std::string out;
  bool ok = zip_source_open(buffer) == 0;
  if (ok) {
    ok = zip_source_seek(buffer, 0, SEEK_END) == 0;
    const zip_int64_t size = ok ? zip_source_tell(buffer) : -1;
    ok = size >= 0 && zip_source_seek(buffer, 0, SEEK_SET) == 0;
    if (ok) {
      out.resize(static_cast<size_t>(size));
      ok = zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size)) == size;
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (!ok) {
    return fail(Error::internal("ZIP writing failed: reading the result"));
  }
  return out;
}

} // namespace wrendle::manuscript
