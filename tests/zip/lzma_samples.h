// Sample encoders for entries of methods 14 (LZMA) and 95 (xz), for the tests that run on both
// targets (the Windows build has no liblzma): valid streams, if not small ones.
#pragma once

#include <string>

namespace sfx::zip::testing {

// `data` as a zip entry of method 14 holds it: version, properties (lc 3, lp 0, pb 2, a 64 KiB
// dictionary) and a raw LZMA stream of literals only, without an end marker.
std::string LzmaEntryOfLiterals(const std::string& data);

// `data` as one .xz stream (CRC-32 check) of one block whose LZMA2 data is uncompressed chunks.
std::string XzOfUncompressedChunks(const std::string& data);

}  // namespace sfx::zip::testing
