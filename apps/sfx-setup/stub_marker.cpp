// The bytes by which sfxpack recognises this program as our setup program
// (container::kStubMarker). Nothing reads them at run time: the link keeps them by name
// (--require-defined in CMakeLists.txt), and stripping the symbols leaves the bytes in place.
#include <array>
#include <cstddef>

#include "package/container_format.h"

namespace {

using MarkerBytes = std::array<char, sfx::container::kStubMarker.size()>;

constexpr MarkerBytes ToBytes(std::string_view text) {
  MarkerBytes bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = text[i];
  return bytes;
}

}  // namespace

extern "C" constinit const MarkerBytes sfx_stub_marker = ToBytes(sfx::container::kStubMarker);
