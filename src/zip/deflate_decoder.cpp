#include "zip/deflate_decoder.h"

#include <new>

#include "common/whole_inflate.h"
#include "zip/inflater.h"

namespace sfx::zip {
namespace {

class DeflateDecoder final : public EntryDecoder {
 public:
  DeflateDecoder() : EntryDecoder(/*decodes_in_place=*/false, kHasWholeInflater) {}

  Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                size_t* produced) override {
    const Inflater::Result result =
        inflater_.Inflate(in, in_size, consumed, out, out_size, produced);
    if (result == Inflater::Result::kError) {
      return Fail(StatusCode::kBadCompressedData, {inflater_.error()});
    }
    return result == Inflater::Result::kEnd ? Result::kEnd : Result::kMore;
  }

  bool DecodeWhole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) override {
    if (!kHasWholeInflater) return false;
    if (!whole_) whole_ = WholeInflater::Create();
    return whole_ && whole_->Inflate(in, in_size, out, out_size);
  }

 private:
  void Begin(const DecoderEntry& /*entry*/) override { inflater_.Reset(); }

  Inflater inflater_;
  std::unique_ptr<WholeInflater> whole_;  // made at the first whole entry
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeDeflateDecoder() {
  return std::unique_ptr<EntryDecoder>(new (std::nothrow) DeflateDecoder);
}

}  // namespace sfx::zip
