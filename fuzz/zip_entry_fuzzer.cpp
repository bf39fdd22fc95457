// Fuzz target of reading entries: local headers, stored and deflated data, decryption, data
// descriptors and the limits. Every entry of an archive that opens is read with and without a
// password, through small buffers, and at most a few megabytes in all per input. No entry may
// hand out more than its declared size, nor succeed with less.
#include <cstdint>
#include <string>
#include <string_view>

#include "zip/zip_entry_reader.h"
#include "zip/zip_reader.h"
#include "zip_fuzz_support.h"

namespace {

using sfx::zip::fuzzing::Abort;

constexpr uint64_t kOutputBudget = 4 * 1024 * 1024;
constexpr size_t kMaxEntries = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const sfx::zip::fuzzing::InputFile file(
      std::string_view(reinterpret_cast<const char*>(data), size));
  sfx::zip::ZipReader archive;
  if (!archive.Open(file).ok()) return 0;

  sfx::zip::ZipEntryReader reader;  // reused, as a worker reuses it
  char buffer[1000];
  uint64_t budget = kOutputBudget;
  for (const char* password : {"", "pw"}) {
    for (size_t i = 0; i < archive.size() && i < kMaxEntries && budget > 0; ++i) {
      const sfx::zip::ZipEntry& entry = archive.entry(i);
      sfx::Status status = reader.Open(archive, i, password);
      uint64_t produced = 0;
      while (status.ok() && budget > 0) {
        size_t n = 0;
        status = reader.Read(buffer, sizeof buffer, &n);
        if (!status.ok() || n == 0) break;
        if (n > sizeof buffer) Abort("read past the buffer");
        produced += n;
        budget -= std::min<uint64_t>(budget, n);
        if (produced > entry.size) Abort("entry handed out more than its declared size");
      }
      if (produced != reader.produced()) Abort("produced count disagrees");
      if (status.ok() && budget > 0 && produced != entry.size)
        Abort("entry ended short and passed");
      if (!status.ok() && status.message().empty()) Abort("failure without a message");
    }
  }
  return 0;
}
