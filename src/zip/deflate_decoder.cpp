/*
 * Puts two inflaters behind EntryDecoder. Decode feeds pieces to inflater_, whose state runs on
 * from one call to the next until Start resets it. DecodeWhole reaches whole_ through the static
 * function given to the base constructor and touches none of that state, so after a false the
 * entry can still be decoded by pieces.
 */
#include "zip/deflate_decoder.h"

#include <new>

#include "common/whole_inflate.h"
#include "zip/inflater.h"

namespace sfx::zip {
namespace {

// The build's inflater of whole entries, made at the first one; nothing at all in a build that
// has none (the Windows stub carries no code for it).
template <bool kBuildHasOne>
struct WholeInflaterSlot {
  bool Inflate(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
    // When Create gives nothing, the call returns false and the next whole entry tries Create
    // again.
    if (!inflater) inflater = WholeInflater::Create();
    return inflater && inflater->Inflate(in, in_size, out, out_size);
  }
  std::unique_ptr<WholeInflater> inflater;
};
template <>
struct WholeInflaterSlot<false> {
  bool Inflate(const uint8_t*, size_t, uint8_t*, size_t) { return false; }
};

class DeflateDecoder final : public EntryDecoder {
 public:
  DeflateDecoder()
      : EntryDecoder(/*decodes_in_place=*/false, kHasWholeInflater ? &DecodeWholeEntry : nullptr) {}

  void Start(const DecoderEntry& /*entry*/) override { inflater_.Reset(); }

  Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                size_t* produced) override {
    const Inflater::Result result =
        inflater_.Inflate(in, in_size, consumed, out, out_size, produced);
    if (result == Inflater::Result::kError) {
      return Fail(Status(StatusCode::kBadCompressedData, inflater_.error()));
    }
    return result == Inflater::Result::kEnd ? Result::kEnd : Result::kMore;
  }

 private:
  static bool DecodeWholeEntry(EntryDecoder& self, const uint8_t* in, size_t in_size, uint8_t* out,
                               size_t out_size) {
    // The cast holds because DecodeWhole passes its own object, and only this class's constructor
    // hands over this function.
    return static_cast<DeflateDecoder&>(self).whole_.Inflate(in, in_size, out, out_size);
  }

  Inflater inflater_;
  WholeInflaterSlot<kHasWholeInflater> whole_;
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeDeflateDecoder() {
  return std::unique_ptr<EntryDecoder>(new (std::nothrow) DeflateDecoder);
}

}  // namespace sfx::zip
