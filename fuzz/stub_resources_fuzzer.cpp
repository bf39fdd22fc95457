// Fuzz target of what sfxpack reads from a stub and an icon file: the PE headers, the resource
// directory, the icon file. Whatever the input, a resource section that reads back is rebuilt,
// and the rebuilt program reads back with the same resources; the signature check never reads
// outside the file, nor does the reader of Authenticode signatures outside its input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "authenticode.h"
#include "branding.h"
#include "pe_resources.h"
#include "signature_table.h"

namespace {

class BytesFile final : public sfx::platform::RandomAccessFile {
 public:
  explicit BytesFile(std::string_view bytes) : bytes_(bytes) {}
  sfx::Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    if (offset < 0) std::abort();
    if (static_cast<uint64_t>(offset) >= bytes_.size()) return size_t{0};
    const std::string_view part = bytes_.substr(static_cast<size_t>(offset), size);
    part.copy(static_cast<char*>(buffer), part.size());
    return part.size();
  }
  sfx::Result<int64_t> Size() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string_view bytes_;
};

bool SameResources(const std::vector<sfx::pack::Resource>& a,
                   const std::vector<sfx::pack::Resource>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].type == b[i].type) || !(a[i].name == b[i].name) || a[i].language != b[i].language ||
        a[i].data != b[i].data) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sfx::pack;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  (void)ParseIconFile(image);
  const BytesFile file(image);
  (void)CheckSignature(file, static_cast<int64_t>(size),
                       {static_cast<int64_t>(size / 4), static_cast<int64_t>(size / 2)});
  (void)ReadAuthenticodeSignatures(image);

  auto headers = ParsePeHeaders(image);
  if (!headers) return 0;
  auto resources = ReadResources(*headers, image);
  if (!resources) return 0;
  auto rebuilt = ReplaceResources(image, *resources);
  if (!rebuilt) return 0;
  // Read back in directory order, as the rebuilt section lays them out.
  auto rebuilt_headers = ParsePeHeaders(*rebuilt);
  if (!rebuilt_headers) std::abort();
  auto again = ReadResources(*rebuilt_headers, *rebuilt);
  if (!again) std::abort();
  auto twice = ReplaceResources(*rebuilt, *again);
  if (!twice || *twice != *rebuilt) std::abort();
  std::stable_sort(resources->begin(), resources->end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  if (!SameResources(*resources, *again)) std::abort();
  return 0;
}
