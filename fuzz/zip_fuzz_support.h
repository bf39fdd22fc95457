// What the zip fuzz targets share: the input as a file, and a check that stops the run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace sfx::zip::fuzzing {

// The fuzzer's input as a read-only file.
class InputFile final : public platform::RandomAccessFile {
 public:
  explicit InputFile(std::string_view bytes) : bytes_(bytes) {}
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    if (offset < 0) return Result<size_t>::Failure("negative offset");
    const auto start =
        static_cast<size_t>(std::min<int64_t>(offset, static_cast<int64_t>(bytes_.size())));
    const size_t n = std::min(size, bytes_.size() - start);
    if (n > 0) std::memcpy(buffer, bytes_.data() + start, n);
    return n;
  }
  Result<int64_t> Size() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string_view bytes_;
};

[[noreturn]] inline void Abort(const std::string& problem) {
  std::fprintf(stderr, "%s\n", problem.c_str());
  std::abort();
}

}  // namespace sfx::zip::fuzzing
