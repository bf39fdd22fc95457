/*
 * Passes an entry's bytes through unchanged, counting down from the data size given at Start until
 * none are left.
 */
#include "zip/stored_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sfx::zip {
namespace {

class StoredDecoder final : public EntryDecoder {
 public:
  StoredDecoder() : EntryDecoder(/*decodes_in_place=*/true, /*whole=*/nullptr) {}

  void Start(const DecoderEntry& entry) override { input_left_ = entry.data_size; }

  Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                size_t* produced) override {
    *consumed = 0;
    *produced = 0;
    if (input_left_ == 0) return Result::kEnd;  // the reader checks the size
    size_t n = std::min(in_size, out_size);
    // Input past the entry's data stays unconsumed: with 10 bytes left, 64 given and room for 32,
    // n is 10.
    if (n > input_left_) n = static_cast<size_t>(input_left_);
    // A caller decoding in place passes one pointer for both, and the bytes already lie where they
    // belong.
    if (out != in) std::memcpy(out, in, n);
    input_left_ -= n;
    *consumed = n;
    *produced = n;
    return input_left_ == 0 ? Result::kEnd : Result::kMore;
  }

 private:
  uint64_t input_left_ = 0;  // of the entry's data
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeStoredDecoder() {
  return std::unique_ptr<EntryDecoder>(new (std::nothrow) StoredDecoder);
}

}  // namespace sfx::zip
