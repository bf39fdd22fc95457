// Deflate (method 8) behind the decoder seam: the Inflater (zip/inflater.h), and where the build
// has one (the native build's libdeflate, common/whole_inflate.h) the inflater of whole entries
// held in memory, which is where native extraction gets its speed.
#pragma once

#include <memory>

#include "zip/entry_decoder.h"

namespace sfx::zip {

// A decoder of raw deflate streams: damaged data fails with kBadCompressedData and the
// Inflater's reason (a stream that goes on past the declared size is the reader's to report).
// decodes_whole() where the build has a whole-buffer inflater, which is made at the first whole
// entry. About 80 KiB; nullptr when out of memory.
std::unique_ptr<EntryDecoder> MakeDeflateDecoder();

}  // namespace sfx::zip
