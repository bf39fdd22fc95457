/*
 * Creates a temporary file next to a given path and wraps it in an object that appends data and
 * reads it back from any offset. The object counts the bytes written in end_, which is both the
 * position of the next write and the reported size. It also owns the only handle made here, so
 * destroying it closes and thereby removes the file.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/scratch_file.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {

namespace {

// Splits a 64-bit position into the two halves the system expects: 0x100000005 gives Offset 5 and
// OffsetHigh 1.
OVERLAPPED At(uint64_t position) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(position >> 32);
  return overlapped;
}

// Writes and reads both carry their position: on a handle opened without
// FILE_FLAG_OVERLAPPED, a read with a position also moves the handle's own file pointer, which
// would misplace the next plain write.
class Win32ScratchFile final : public ScratchFile {
 public:
  Win32ScratchFile(UniqueHandle handle, std::string display)
      : handle_(std::move(handle)), display_(std::move(display)) {}

  Status Write(const void* data, size_t size) override {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      DWORD written = 0;
      OVERLAPPED overlapped = At(end_);
      if (!::WriteFile(handle_.get(), in, chunk, &written, &overlapped) || written == 0) {
        return LastWin32Error(display_, "cannot write the temporary file");
      }
      in += written;
      size -= written;
      // Advances by what was really written, so a short write resumes at the right byte, and after
      // a later failure end_ still covers the pieces that succeeded.
      end_ += written;
    }
    return Status::Ok();
  }

  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    return ReadAtHandle(handle_.get(), offset, buffer, size, display_,
                        "cannot read the temporary file");
  }

  Result<int64_t> Size() const override { return static_cast<int64_t>(end_); }

 private:
  UniqueHandle handle_;
  std::string display_;
  uint64_t end_ = 0;
};

}  // namespace

Result<std::unique_ptr<ScratchFile>> CreateScratchFile(const WideString& beside) {
  const std::string display = WideToUtf8(beside);
  const WideString system_path = ToSystemPath(beside);
  // Shared by all calls in the process, so simultaneous calls try different names; the process
  // number keeps other processes apart. In process 1234 the first suffix is ".scratch1234-0".
  static std::atomic<unsigned> counter{0};
  const std::string process = std::to_string(::GetCurrentProcessId());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string suffix = ".scratch" + process + "-" + std::to_string(counter++);
    const WideString temp = system_path + WideString(suffix.begin(), suffix.end());
    // The system deletes the file when the last handle closes, whatever ends the process.
    UniqueHandle handle(
        ::CreateFileW(AsWin(temp), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (handle.get() != INVALID_HANDLE_VALUE) {
      return std::unique_ptr<ScratchFile>(new Win32ScratchFile(std::move(handle), display));
    }
    const DWORD error = ::GetLastError();
    // CREATE_NEW refuses a name that exists, and only then is the next number worth trying; any
    // other error ends the search at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return FromWin32(display, "cannot create a temporary file beside", error);
    }
  }
  return Status::Failure(display + ": cannot create a temporary file beside it");
}

}  // namespace sfx::platform
