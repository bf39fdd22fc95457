// Fuzz target of opening an archive: end records, Zip64 records, prefix detection, central
// directory and extra fields. The input is opened whole and, when its first byte asks for it,
// within an extent that leaves bytes out at both ends. An archive that opens must describe
// itself consistently.
#include <cstdint>
#include <string>
#include <string_view>

#include "zip/zip_reader.h"
#include "zip_fuzz_support.h"

namespace {

using sfx::zip::ZipExtent;
using sfx::zip::ZipReader;
using sfx::zip::fuzzing::Abort;

void Check(const ZipReader& archive, const ZipExtent& extent, int64_t file_size) {
  const int64_t end = extent.size < 0 ? file_size : extent.start + extent.size;
  if (archive.base() < extent.start || archive.prefix_size() < 0)
    Abort("archive starts before its extent");
  if (archive.directory_pos() < archive.base() || archive.directory_pos() > end) {
    Abort("central directory outside the archive");
  }
  // Every entry takes at least one fixed-size header in the directory.
  if (archive.size() > static_cast<uint64_t>(end - archive.directory_pos()) / 46) {
    Abort("more entries than the directory has room for");
  }
  const uint64_t directory_offset = static_cast<uint64_t>(archive.directory_pos() - archive.base());
  for (size_t i = 0; i < archive.size(); ++i) {
    const sfx::zip::ZipEntry entry = archive.entry(i);
    if (entry.space_end > directory_offset) Abort("entry space runs into the directory");
    if (entry.raw_name.size() > 0xFFFF) Abort("name longer than its length field allows");
    (void)sfx::WideToUtf8(entry.name());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const sfx::zip::fuzzing::InputFile file(bytes);
  const auto file_size = static_cast<int64_t>(size);

  ZipReader archive;
  if (archive.Open(file).ok()) Check(archive, ZipExtent{}, file_size);

  if (size >= 2 && (data[0] & 1) != 0) {
    const int64_t start = std::min<int64_t>(data[0] >> 1, file_size);
    const int64_t length = std::max<int64_t>(0, file_size - start - (data[1] & 0x0F));
    const ZipExtent extent{start, length};
    ZipReader inner;
    if (inner.Open(file, extent).ok()) Check(inner, extent, file_size);
  }
  return 0;
}
