// The decoder of one compression method's entry data: the one interface between ZipEntryReader
// and the codecs (stored, deflate, ...). Which method has which decoder is zip_methods.h's table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/result.h"
#include "common/text_piece.h"

namespace sfx::zip {

// What a decoder is told about the entry whose data it decodes next, besides its bytes.
struct DecoderEntry {
  // Bytes of the entry's data that the decoder is given: the compressed size, less the
  // encryption header of an encrypted entry. The data ends there (stored data has no end of
  // its own).
  uint64_t data_size = 0;
  // The uncompressed size the archive declares. Methods whose streams carry no end of their own
  // end there (LZMA without an end marker); the reader never takes more than this.
  uint64_t size = 0;
  // The entry's general-purpose flags, for what a method reads from them (LZMA: bit 1 says that
  // an end marker follows the data).
  uint16_t flags = 0;
};

// Decodes the data of one entry at a time, from input in pieces of any size into output buffers
// of any size; Start begins the next entry. A ZipEntryReader keeps one decoder per method that it
// meets and gives it every entry of that method, so a decoder keeps what it allocated (windows,
// tables) from one entry to the next. Not thread-safe itself; decoders are independent, and
// start no thread and take no lock.
class EntryDecoder {
 public:
  // Decode's verdict, in the shape of Inflater::Inflate's.
  enum class Result {
    kMore,   // stopped for input or output: all the input was consumed, or the output is full
    kEnd,    // the entry's data ended; the input after its end was not consumed
    kError,  // the data cannot be decoded (failure() says why)
  };

  virtual ~EntryDecoder() = default;
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;

  // Forgets the last entry and starts `entry`'s data. What a decoder refuses to take (a
  // dictionary past its limit, say) it reports from Decode, as it reads it.
  virtual void Start(const DecoderEntry& entry) = 0;

  // Decodes from `in` (`in_size` bytes) into `out` (`out_size` bytes), and stores how many bytes
  // of each were consumed and produced. May write anywhere in `out`, but only the first
  // `*produced` bytes are output, and none after kError. After kMore, the caller calls again
  // with the rest of the input and new output room (no progress with output room means that the
  // decoder needs more input); after kEnd or kError, only Start begins again.
  //
  // A decoder need not watch the declared size: the reader gives output room up to it, then one
  // byte more to learn whether the data ends there, and reports data that goes on (kDataTooLong).
  virtual Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out,
                        size_t out_size, size_t* produced) = 0;

  // Why the data cannot be decoded, after kError: the code the decoder chooses
  // (kBadCompressedData for damaged data; a code of its own for what it refuses to take, say a
  // dictionary past its limit) and a message that says what is wrong ("invalid block type"), to
  // which the reader adds the code's text and the entry's name. Only what the last kError set:
  // nothing clears it.
  const Status& failure() const { return failure_; }

  // True when Decode may be given its input in its output buffer (`in` == `out`), where it then
  // consumes and produces the same count, all of the input unless the data ends first: the
  // reader then reads the data from the file straight into the caller's buffer, without a copy.
  bool decodes_in_place() const { return decodes_in_place_; }

  // True when DecodeWhole may decode an entry held in memory in one call, faster than Decode by
  // pieces; the reader gives it the entries whose data and output fit the reader's limit.
  bool decodes_whole() const { return whole_ != nullptr; }
  // Decodes all of `in`, the entry's data, into exactly `out_size` bytes at `out`. True only when
  // `in` is the whole stream and gives exactly `out_size` bytes. False for anything else (damaged
  // data, too much or too little): `out` then holds unspecified bytes, nothing else changed, and
  // the reader decodes the entry by pieces from its start, so that a failure and its message do
  // not depend on the path. Only when decodes_whole().
  bool DecodeWhole(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
    return whole_(*this, in, in_size, out, out_size);
  }

 protected:
  // DecodeWhole's work for the decoder at hand (`self`). A function handed to the constructor
  // rather than a virtual one: a build without any whole-entry decoder (the Windows stub) then
  // carries neither its code nor a slot for it.
  using WholeDecode = bool (*)(EntryDecoder& self, const uint8_t* in, size_t in_size, uint8_t* out,
                               size_t out_size);
  EntryDecoder(bool decodes_in_place, WholeDecode whole)
      : whole_(whole), decodes_in_place_(decodes_in_place) {}

  // For Decode: records `failure` and returns kError.
  Result Fail(Status failure) {
    failure_ = std::move(failure);
    return Result::kError;
  }
  // Fail with the message put together from `message`.
  Result Fail(StatusCode code, std::initializer_list<TextPiece> message);

 private:
  Status failure_;
  const WholeDecode whole_;  // nullptr: the decoder decodes by pieces only
  const bool decodes_in_place_;
};

}  // namespace sfx::zip
