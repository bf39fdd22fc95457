// Our LZMA2/.xz decoder against liblzma's, single-threaded, side by side on the same streams:
// text (Python's standard library sources), x86 executables (Wine's PE DLLs, with the x86
// filter) and already-compressed pictures (PNG files), each packed by liblzma at preset 6 in
// blocks of 8 MiB as a multi-threaded xz writes them. Ours is measured both ways it is used:
// whole blocks by the index (the solid payload's way) and streaming into 64 KiB pieces (a zip
// entry's way); liblzma streams into the same pieces. Each figure is the best of several
// alternating rounds; the output is checked against the input.
//
//   lzma_bench [rounds] [megabytes per workload]
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zip/lzma_decoder.h"
#include "zip/xz_block.h"
#include "zip/xz_index.h"
#include "zip/xz_stream.h"

namespace {

using Clock = std::chrono::steady_clock;
// Most output room either streaming decoder is given per call; the shared size keeps their figures
// comparable.
constexpr size_t kPiece = 64 * 1024;
constexpr size_t kBlock = 8 << 20;

// `name` does more than label the row: its first letter decides in main whether the x86 filter is
// used. `xz` stays empty until main compresses `plain`.
struct Workload {
  const char* name;
  std::string plain;
  std::string xz;
};

// Files under `root` whose names end with `suffix`, in name order, until `limit` bytes.
std::string Gather(const char* root, const char* suffix, size_t limit) {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  // With the error_code overload a missing root yields the end iterator instead of throwing, so
  // the result is empty and main reports that no files were found.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().string();
    // The length test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix.
    if (it->is_regular_file(error) && name.size() > std::strlen(suffix) &&
        name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0) {
      paths.push_back(it->path());
    }
  }
  // Directory iteration has no defined order; sorting gives the same input on each run over the
  // same files.
  std::sort(paths.begin(), paths.end());
  std::string data;
  for (const auto& path : paths) {
    if (data.size() >= limit) break;
    std::ifstream file(path, std::ios::binary);
    data.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The last file may cross the limit: with 31 MiB gathered, a limit of 32 MiB and a 3 MiB file,
  // 34 MiB is cut back to 32.
  if (data.size() > limit) data.resize(limit);
  return data;
}

std::string Compress(const std::string& data, bool x86) {
  lzma_options_lzma lzma{};
  lzma_lzma_preset(&lzma, 6);
  // Room for two filters and the terminator. liblzma requires LZMA2 to be last in the chain, so
  // the x86 filter has to go in before it.
  lzma_filter filters[3];
  size_t n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, &lzma};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_mt mt{};
  // lzma_cputhreads() returns 0 when the count is unknown, which the outer max turns into one
  // thread. The threads serve only this untimed packing.
  mt.threads = std::max(1u, std::min(8u, lzma_cputhreads()));
  mt.block_size = kBlock;
  mt.filters = filters;
  mt.check = LZMA_CHECK_CRC64;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_encoder_mt(&stream, &mt) != LZMA_OK) std::abort();
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
  stream.avail_in = data.size();
  stream.next_out = reinterpret_cast<uint8_t*>(out.data());
  stream.avail_out = out.size();
  while (lzma_code(&stream, LZMA_FINISH) == LZMA_OK) {
  }
  out.resize(stream.total_out);
  lzma_end(&stream);
  return out;
}

// Decodes straight to the final place in `out`, at most kPiece per call, with UINT64_MAX as memory
// limit so that liblzma never refuses a stream for its dictionary size.
bool WithLiblzma(const Workload& w, std::string* out) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) return false;
  stream.next_in = reinterpret_cast<const uint8_t*>(w.xz.data());
  stream.avail_in = w.xz.size();
  size_t have = 0;
  lzma_ret ret = LZMA_OK;
  // Once `out` is full, calls go on with no output room so that the index and footer are still
  // read. A stream that can't advance ends the loop with LZMA_BUF_ERROR, which fails the test
  // below.
  while (ret == LZMA_OK) {
    stream.next_out = reinterpret_cast<uint8_t*>(out->data()) + have;
    stream.avail_out = std::min(kPiece, out->size() - have);
    ret = lzma_code(&stream, LZMA_FINISH);
    have = stream.total_out;
  }
  lzma_end(&stream);
  return ret == LZMA_STREAM_END && have == w.plain.size();
}

bool OursStreaming(const Workload& w, std::string* out) {
  // Kept across calls, so its construction falls into the first round only; Reset() has to clear
  // the previous stream's state before each use.
  static sfx::zip::XzDecoder decoder;
  decoder.Reset();
  size_t pos = 0;
  size_t have = 0;
  for (;;) {
    size_t consumed = 0;
    size_t produced = 0;
    const auto result =
        decoder.Decode(reinterpret_cast<const uint8_t*>(w.xz.data()) + pos, w.xz.size() - pos,
                       &consumed, reinterpret_cast<uint8_t*>(out->data()) + have,
                       std::min(kPiece, out->size() - have), &produced);
    pos += consumed;
    have += produced;
    if (result == sfx::zip::XzDecoder::Result::kError) return false;
    // A call that neither reads nor writes means no more progress is possible; Finish() then tells
    // a complete stream from one that merely stopped.
    if (consumed == 0 && produced == 0) break;
  }
  return decoder.Finish().ok() && have == w.plain.size();
}

// Presents the compressed string as a file, so that ReadXzIndex can work on memory and no disk
// access enters the timing.
class MemoryFile : public sfx::platform::RandomAccessFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  sfx::Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    // Reading at or past the end gives 0 bytes, not an error, and a read across it is shortened:
    // 20 bytes at offset 90 of 100 return 10.
    if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return size_t{0};
    const size_t count = std::min(size, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }
  sfx::Result<int64_t> Size() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  // Not a copy: the string must outlive this object.
  const std::string& bytes_;
};

bool OursWhole(const Workload& w, std::string* out) {
  static sfx::zip::LzmaDecoder decoder;
  const MemoryFile file(w.xz);
  const auto index = sfx::zip::ReadXzIndex(file, sfx::zip::ZipExtent{});
  // Checked before decoding, because the index's offsets become write positions in `out`, which is
  // exactly as large as the plain data.
  if (!index.ok() || index->uncompressed_size != w.plain.size()) return false;
  // Each block goes directly to its own offset: 20 MiB of input is packed as blocks of 8, 8 and 4
  // MiB, and the third is written at 16 MiB.
  for (const sfx::zip::XzBlockInfo& block : index->blocks) {
    const sfx::Status status = sfx::zip::DecodeXzBlockWhole(
        &decoder, reinterpret_cast<const uint8_t*>(w.xz.data()) + block.compressed_offset,
        block.compressed_size, block.check,
        reinterpret_cast<uint8_t*>(out->data()) + block.uncompressed_offset,
        block.uncompressed_size);
    if (!status.ok()) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so such an argument means one round, not the default
  // of five.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const size_t limit = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 32) * size_t{1 << 20};
  std::vector<Workload> workloads;
  workloads.push_back({"text (Python sources)", Gather("/usr/lib/python3.11", ".py", limit), {}});
  workloads.push_back({"x86 (Wine PE DLLs)",
                       Gather("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", ".dll", limit),
                       {}});
  workloads.push_back({"pictures (PNG)", Gather("/usr/share", ".png", limit), {}});
  std::printf("%-24s %9s %9s %11s %11s %11s %8s %8s\n", "stream", "MB", "ratio", "liblzma",
              "ours whole", "ours pieces", "whole x", "pieces x");
  for (Workload& w : workloads) {
    // Skipping here also keeps the ratio below from dividing by a size of zero.
    if (w.plain.empty()) {
      std::printf("%-24s (no files found)\n", w.name);
      continue;
    }
    w.xz = Compress(w.plain, w.name[0] == 'x');
    std::string out(w.plain.size(), '\0');
    double best[3] = {1e30, 1e30, 1e30};
    // The order fixes the meaning of best[0] to best[2] and of the `decoder %d` number in the
    // error message.
    bool (*const decoders[3])(const Workload&, std::string*) = {WithLiblzma, OursWhole,
                                                                OursStreaming};
    for (int round = 0; round < rounds; ++round) {
      for (int d = 0; d < 3; ++d) {
        // Without clearing, a decoder that wrote nothing would pass on its predecessor's correct
        // output. It stays outside the timed span, as does the comparison.
        std::memset(out.data(), 0, out.size());
        const auto start = Clock::now();
        const bool ok = decoders[d](w, &out);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok || out != w.plain) {
          std::fprintf(stderr, "%s: decoder %d gave other bytes\n", w.name, d);
          return 1;
        }
        best[d] = std::min(best[d], seconds);
      }
    }
    const double mb = static_cast<double>(w.plain.size()) / 1e6;
    // The ratio is packed over plain size, so smaller is better packed. For the x columns, 2.0 s
    // for liblzma against 1.6 s for ours prints 1.25.
    std::printf("%-24s %9.1f %9.3f %9.1f/s %9.1f/s %9.1f/s %8.2f %8.2f\n", w.name, mb,
                static_cast<double>(w.xz.size()) / static_cast<double>(w.plain.size()),
                mb / best[0], mb / best[1], mb / best[2], best[0] / best[1], best[0] / best[2]);
  }
  std::printf(
      "(MB/s of output, best of %d rounds; x: liblzma's time over ours, above 1 is faster)\n",
      rounds);
  return 0;
}
