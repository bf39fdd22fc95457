// File helpers that are the same on every system, built on the per-system primitives.
#include <string>

#include "platform/file.h"

namespace sfx::platform {

Result<std::string> ReadWholeFile(const WideString& path, int64_t max_size) {
  auto file = OpenForReading(path);
  if (!file) return file.status();
  auto size = (*file)->Size();
  if (!size) return size.status();
  if (*size > max_size) {
    return Result<std::string>::Failure(WideToUtf8(path) + ": too large (" +
                                        std::to_string(*size) + " bytes, at most " +
                                        std::to_string(max_size) + ")");
  }
  std::string data(static_cast<size_t>(*size), '\0');
  auto read = (*file)->ReadAt(0, data.data(), data.size());
  if (!read) return read.status();
  data.resize(*read);  // the file may have shrunk meanwhile
  return data;
}

}  // namespace sfx::platform
