// Pieces shared by the Win32 file implementations: handle ownership, path forms, error texts.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/text.h"
#include "platform/extract_files.h"
#include "platform/file.h"
#include "platform/win32/win_text.h"

namespace sfx::platform {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The system's text for `error`, in UTF-8, without the line break FormatMessage appends.
std::string SystemMessage(DWORD error);

// Every system failure of the file code becomes a message through here: "path: what: reason".
Status FromWin32(std::string_view display, const char* what, DWORD error);
// FromWin32 with the calling thread's last error; a wide path is shown in UTF-8.
Status LastWin32Error(std::string_view display, const char* what);
Status LastWin32Error(const WideString& path, const char* what);

// Why a file at `system_path` could not be opened with `error`: "display: is a folder, not a
// file" when a folder stands there, else "display: cannot open: reason".
Status OpenFailure(const std::string& display, const WideString& system_path, DWORD error);

// The form handed to the W functions: a full path with the \\?\ prefix, so that paths longer
// than MAX_PATH work.
WideString ToSystemPath(const WideString& path);

// True for a path of the device namespace (\\.\NUL, \\.\COM1, \\.\pipe\name), the form
// ToSystemPath gives device names such as NUL or CON.
inline bool IsDevicePath(const WideString& system_path) {
  return system_path.rfind(u"\\\\.\\", 0) == 0;
}

// Reads up to `size` bytes at `offset` of a synchronous handle, fewer only at the end of the
// file; safe from several threads at once. Failures read "name: what: reason".
Result<size_t> ReadAtHandle(HANDLE handle, int64_t offset, void* buffer, size_t size,
                            const std::string& name, const char* what);

// The file of an extracted entry, by its paths (see ExtractionFolder::CreateFile).
Result<std::unique_ptr<OutputFile>> CreateExtractedFile(const WideString& final_path,
                                                        const WideString& temp_path, bool replace);

// `time` in the system's form: 100-nanosecond ticks since 1601-01-01 UTC, 0 for times before.
FILETIME ToFileTime(FileTime time);

}  // namespace sfx::platform
