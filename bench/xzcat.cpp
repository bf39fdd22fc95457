// Decodes .xz files (or standard input) to standard output with our reader, in 64 KiB pieces:
// the whole-process counterpart of xz -dc for lzma_bench.sh.
#include <cstdio>
#include <vector>

#include "zip/xz_stream.h"

int main(int argc, char** argv) {
  std::vector<uint8_t> in(1 << 16);
  std::vector<uint8_t> out(1 << 16);
  // A stream that fails to decode sets 1 and the next file is still tried; a failed open or write
  // returns 2 at once.
  int status = 0;
  // `i == 1` lets the body run once without arguments, which selects standard input.
  for (int i = 1; i < argc || i == 1; ++i) {
    FILE* file = i < argc ? std::fopen(argv[i], "rb") : stdin;
    if (file == nullptr) {
      std::fprintf(stderr, "%s: cannot open\n", argv[i]);
      return 2;
    }
    sfx::zip::XzDecoder decoder;
    size_t have = 0;
    size_t pos = 0;
    bool eof = false;
    for (;;) {
      // Refills only when all input is consumed, since fread overwrites the buffer from its start.
      if (pos == have && !eof) {
        have = std::fread(in.data(), 1, in.size(), file);
        pos = 0;
        eof = have == 0;
      }
      size_t consumed = 0;
      size_t produced = 0;
      const auto result =
          decoder.Decode(in.data() + pos, have - pos, &consumed, out.data(), out.size(), &produced);
      pos += consumed;
      if (produced > 0 && std::fwrite(out.data(), 1, produced, stdout) != produced) return 2;
      if (result == sfx::zip::XzDecoder::Result::kError) break;
      // After the end of input, calls continue with zero bytes until the decoder has no more
      // output to hand over.
      if (eof && consumed == 0 && produced == 0) break;
    }
    // Reached after kError too, so both broken and truncated streams are reported here.
    const sfx::Status finished = decoder.Finish();
    if (!finished.ok()) {
      std::fprintf(stderr, "%s: %s\n", i < argc ? argv[i] : "(stdin)", finished.message().c_str());
      status = 1;
    }
    if (file != stdin) std::fclose(file);
  }
  return status;
}
