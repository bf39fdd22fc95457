#include <libdeflate.h>

#include "common/whole_inflate.h"

namespace sfx {
namespace {

class LibdeflateInflater final : public WholeInflater {
 public:
  explicit LibdeflateInflater(libdeflate_decompressor* state) : state_(state) {}
  ~LibdeflateInflater() override { libdeflate_free_decompressor(state_); }
  LibdeflateInflater(const LibdeflateInflater&) = delete;
  LibdeflateInflater& operator=(const LibdeflateInflater&) = delete;

  bool Inflate(const void* in, size_t in_size, void* out, size_t out_size) override {
    // Given the counts, libdeflate reports a stream that ends early or goes on past `out_size`
    // (LIBDEFLATE_INSUFFICIENT_SPACE) instead of stopping there, and says where the stream
    // ended, so that trailing bytes are seen too.
    size_t in_used = 0;
    size_t out_made = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(state_, in, in_size, out, out_size, &in_used, &out_made);
    return result == LIBDEFLATE_SUCCESS && in_used == in_size && out_made == out_size;
  }

 private:
  libdeflate_decompressor* state_;
};

}  // namespace

std::unique_ptr<WholeInflater> WholeInflater::Create() {
  libdeflate_decompressor* state = libdeflate_alloc_decompressor();
  if (state == nullptr) return nullptr;
  return std::make_unique<LibdeflateInflater>(state);
}

}  // namespace sfx
