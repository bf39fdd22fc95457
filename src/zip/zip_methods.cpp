#include "zip/zip_methods.h"

#include "zip/deflate_decoder.h"
#include "zip/lzma_entry_decoder.h"
#include "zip/stored_decoder.h"
#include "zip/zip_format.h"

namespace sfx::zip {
namespace {

// The rows, with LZMA and xz where the build decodes them (build_settings::kZipLzma): only the
// table chosen is used, so the other's decoders are not linked.
template <bool kWithLzma>
struct MethodRows {
  static constexpr ZipMethod kRows[] = {
      {kMethodStored, "stored", "stored data goes on past ", &MakeStoredDecoder},
      {kMethodDeflate, "deflate", "inflates past its size of ", &MakeDeflateDecoder},
  };
};
template <>
struct MethodRows<true> {
  static constexpr ZipMethod kRows[] = {
      {kMethodStored, "stored", "stored data goes on past ", &MakeStoredDecoder},
      {kMethodDeflate, "deflate", "inflates past its size of ", &MakeDeflateDecoder},
      {kMethodLzma, "LZMA", "decodes past its size of ", &MakeLzmaDecoder},
      {kMethodXz, "xz", "decodes past its size of ", &MakeXzDecoder},
  };
};
constexpr const auto& kMethods = MethodRows<build_settings::kZipLzma>::kRows;
static_assert(std::size(kMethods) == kZipMethodCount, "kZipMethodCount counts the rows");

// Methods known and not decoded, with the code that says so, as its distance from
// kUnsupportedMethod (one byte each: the table is searched at every entry's start).
struct NotDecoded {
  uint8_t number;
  uint8_t code;
};
constexpr NotDecoded Row(uint16_t number, StatusCode code) {
  return {static_cast<uint8_t>(number),
          static_cast<uint8_t>(static_cast<int32_t>(code) -
                               static_cast<int32_t>(StatusCode::kUnsupportedMethod))};
}
constexpr NotDecoded kNotDecoded[] = {
    Row(kMethodShrink, StatusCode::kShrinkNotSupported),
    Row(kMethodReduce1, StatusCode::kReduceNotSupported),
    Row(kMethodReduce1 + 1, StatusCode::kReduceNotSupported),
    Row(kMethodReduce1 + 2, StatusCode::kReduceNotSupported),
    Row(kMethodReduce4, StatusCode::kReduceNotSupported),
    Row(kMethodImplode, StatusCode::kImplodeNotSupported),
    Row(kMethodDeflate64, StatusCode::kDeflate64NotSupported),
    Row(kMethodBzip2, StatusCode::kBzip2NotSupported),
    Row(kMethodLzma, StatusCode::kLzmaNotSupported),
    Row(kMethodZstdOld, StatusCode::kZstdNotSupported),
    Row(kMethodZstd, StatusCode::kZstdNotSupported),
    Row(kMethodXz, StatusCode::kXzNotSupported),
    Row(kMethodPpmd, StatusCode::kPpmdNotSupported),
};

}  // namespace

std::span<const ZipMethod, kZipMethodCount> ZipMethods() { return kMethods; }

const ZipMethod* FindZipMethod(uint16_t number) {
  for (const ZipMethod& method : kMethods) {
    if (method.number == number) return &method;
  }
  return nullptr;
}

StatusCode UnsupportedMethod(uint16_t number) {
  // LZMA and xz have their "not supported" codes only where the build does not decode them.
  if (build_settings::kZipLzma && (number == kMethodLzma || number == kMethodXz)) {
    return StatusCode::kUnsupportedMethod;
  }
  for (const NotDecoded& method : kNotDecoded) {
    if (method.number == number) {
      return static_cast<StatusCode>(static_cast<int32_t>(StatusCode::kUnsupportedMethod) +
                                     method.code);
    }
  }
  return StatusCode::kUnsupportedMethod;
}

}  // namespace sfx::zip
