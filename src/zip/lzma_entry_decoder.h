// LZMA (method 14) and xz (method 95) behind the decoder seam, on the LZMA decoder and the .xz
// reader of zip/lzma_decoder.h and zip/xz_stream.h.
#pragma once

#include <memory>

#include "zip/entry_decoder.h"

namespace sfx::zip {

// Entries of method 14: a 2-byte version, a 2-byte properties size (5), the properties (the
// lc/lp/pb byte and a 4-byte dictionary size), then a raw LZMA stream of the entry's declared
// size, which an end marker may follow (flag bit 1 says one does; one is taken either way).
// Damaged data fails with kBadCompressedData; a dictionary over the limit (zip/lzma_limits.h)
// with kLzmaLimitExceeded, and properties past what LZMA2 allows (lc + lp over 4) with
// kXzUnsupported, before anything is allocated. About 30 KiB and a ring of the entry's
// dictionary (at most its size); nullptr when out of memory.
std::unique_ptr<EntryDecoder> MakeLzmaDecoder();

// Entries of method 95: one .xz stream (its blocks, index and footer checked, as zip/xz_stream.h
// reads them), the end of the stream the end of the data. Damaged data fails with
// kBadCompressedData, a block whose check differs with kXzCheckMismatch; limits and unsupported
// filters or checks as above.
std::unique_ptr<EntryDecoder> MakeXzDecoder();

}  // namespace sfx::zip
