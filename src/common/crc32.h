// CRC-32 as zip and the container use it (IEEE 802.3), from the fastest implementation the build
// has: libdeflate in the native build, our own in the Windows stub, whose size has a budget
// (common/crc32_folding.h); both fold with carry-less multiplication where the processor has it,
// chosen at run time (CMake: SFX_LIBDEFLATE; codec_libdeflate/ or codec_builtin/).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// `crc` continued over `size` bytes at `data`, as zlib's crc32: start with 0; the value after
// each call is the CRC-32 of everything so far (preset and final complement are inside).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

}  // namespace sfx
