#include <windows.h>

#include <atomic>
#include <string>

#include "platform/extract_files.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {

namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

FILETIME ToFileTime(FileTime time) {
  const int64_t ticks = kUnixEpochTicks + time.seconds * 10000000LL + time.nanoseconds / 100;
  const uint64_t value = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(value);
  result.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return result;
}

class Win32ExtractedFile final : public ExtractedFile {
 public:
  // `temp_path` empty: the file is written under `final_path` itself.
  Win32ExtractedFile(UniqueHandle handle, WideString final_path, WideString temp_path,
                     std::string display)
      : handle_(std::move(handle)), final_path_(std::move(final_path)),
        temp_path_(std::move(temp_path)), display_(std::move(display)) {}
  ~Win32ExtractedFile() override {
    handle_.reset();
    if (!committed_) ::DeleteFileW(AsWin(temp_path_.empty() ? final_path_ : temp_path_));
  }
  Win32ExtractedFile(const Win32ExtractedFile&) = delete;
  Win32ExtractedFile& operator=(const Win32ExtractedFile&) = delete;

  Status Write(const void* data, size_t size) override {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), in, chunk, &written, nullptr) || written == 0) {
        return FromWin32(display_ + ": cannot write", ::GetLastError());
      }
      in += written;
      size -= written;
    }
    return Status::Ok();
  }

  Status Commit(const FileTime* modified) override {
    if (modified != nullptr) {
      const FILETIME time = ToFileTime(*modified);
      if (!::SetFileTime(handle_.get(), nullptr, nullptr, &time)) {
        return FromWin32(display_ + ": cannot set the file's time", ::GetLastError());
      }
    }
    HANDLE handle = handle_.release();
    if (!::CloseHandle(handle)) return FromWin32(display_ + ": cannot write", ::GetLastError());
    if (!temp_path_.empty() &&
        !::MoveFileExW(AsWin(temp_path_), AsWin(final_path_), MOVEFILE_REPLACE_EXISTING)) {
      return FromWin32(display_ + ": cannot replace", ::GetLastError());
    }
    committed_ = true;
    return Status::Ok();
  }

 private:
  UniqueHandle handle_;
  WideString final_path_;
  WideString temp_path_;
  std::string display_;
  bool committed_ = false;
};

}  // namespace

PathKind GetPathKind(const WideString& path) {
  const DWORD attributes = ::GetFileAttributesW(AsWin(ToSystemPath(path)));
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::kOther;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
  return PathKind::kFile;
}

Status MakeFolder(const WideString& path) {
  if (::CreateDirectoryW(AsWin(ToSystemPath(path)), nullptr)) return Status::Ok();
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    if (GetPathKind(path) == PathKind::kFolder) return Status::Ok();
    return Status::Failure(WideToUtf8(path) +
                           ": cannot create the folder: something else has that name");
  }
  return FromWin32(WideToUtf8(path) + ": cannot create the folder", error);
}

Result<uint64_t> AvailableSpace(const WideString& folder) {
  ULARGE_INTEGER available;
  WideString system_path = ToSystemPath(folder);
  if (!system_path.empty() && system_path.back() != u'\\') system_path += u'\\';
  if (!::GetDiskFreeSpaceExW(AsWin(system_path), &available, nullptr, nullptr)) {
    return FromWin32(WideToUtf8(folder) + ": cannot read the free space", ::GetLastError());
  }
  return static_cast<uint64_t>(available.QuadPart);
}

Status SetModifiedTime(const WideString& path, FileTime time) {
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too.
  UniqueHandle handle(::CreateFileW(AsWin(ToSystemPath(path)), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    return FromWin32(WideToUtf8(path) + ": cannot set the time", ::GetLastError());
  }
  const FILETIME value = ToFileTime(time);
  if (!::SetFileTime(handle.get(), nullptr, nullptr, &value)) {
    return FromWin32(WideToUtf8(path) + ": cannot set the time", ::GetLastError());
  }
  return Status::Ok();
}

Result<std::unique_ptr<ExtractedFile>> CreateExtractedFile(const WideString& path, bool replace) {
  const std::string display = WideToUtf8(path);
  const WideString system_path = ToSystemPath(path);
  if (!replace) {
    UniqueHandle handle(::CreateFileW(AsWin(system_path), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
      return FromWin32(display + ": cannot create", ::GetLastError());
    }
    return std::unique_ptr<ExtractedFile>(
        new Win32ExtractedFile(std::move(handle), system_path, {}, display));
  }
  static std::atomic<unsigned> counter{0};
  const std::string process = std::to_string(::GetCurrentProcessId());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string suffix = ".sfx" + process + "-" + std::to_string(counter++) + ".tmp";
    const WideString temp = system_path + WideString(suffix.begin(), suffix.end());
    UniqueHandle handle(::CreateFileW(AsWin(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() != INVALID_HANDLE_VALUE) {
      return std::unique_ptr<ExtractedFile>(
          new Win32ExtractedFile(std::move(handle), system_path, temp, display));
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return FromWin32(display + ": cannot create a file beside", error);
    }
  }
  return Status::Failure(display + ": cannot create a temporary file beside it");
}

}  // namespace sfx::platform
