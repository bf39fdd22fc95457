#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/extract_files.h"
#include "platform/file.h"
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
  Win32ExtractedFile(UniqueHandle handle, WideString final_path, WideString temp_path,
                     bool replace, std::string display)
      : handle_(std::move(handle)), final_path_(std::move(final_path)),
        temp_path_(std::move(temp_path)), replace_(replace), display_(std::move(display)) {}
  ~Win32ExtractedFile() override {
    handle_.reset();
    if (!published_) ::DeleteFileW(AsWin(temp_path_));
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

  // The file stays open: Publish renames it through its handle, which spares the system a
  // second look-up and opening of the file, and no other program can open it meanwhile.
  Status Finish(const FileTime* modified) override {
    if (modified != nullptr) {
      const FILETIME time = ToFileTime(*modified);
      if (!::SetFileTime(handle_.get(), nullptr, nullptr, &time)) {
        return FromWin32(display_ + ": cannot set the file's time", ::GetLastError());
      }
    }
    return Status::Ok();
  }

  Status Publish() override {
    if (!Rename()) {
      return FromWin32(display_ + (replace_ ? ": cannot replace" : ": cannot create"),
                       ::GetLastError());
    }
    published_ = true;
    HANDLE handle = handle_.release();  // none left when the file was moved by its path
    if (handle != nullptr && !::CloseHandle(handle)) {
      return FromWin32(display_ + ": cannot write", ::GetLastError());
    }
    return Status::Ok();
  }

 private:
  // Gives the open file its final name; without `replace_` it fails when the name is taken.
  bool Rename() {
    // The rename takes the system's own form of the path: \??\ in place of \\?\.
    if (final_path_.rfind(u"\\\\?\\", 0) != 0) {
      handle_.reset();
      return ::MoveFileExW(AsWin(temp_path_), AsWin(final_path_),
                           replace_ ? MOVEFILE_REPLACE_EXISTING : 0) != FALSE;
    }
    const WideString native = u"\\??\\" + final_path_.substr(4);
    const size_t name_bytes = native.size() * sizeof(char16_t);
    // FILE_RENAME_INFO ends with the name; 8-byte words keep its handle member aligned.
    std::vector<uint64_t> buffer((sizeof(FILE_RENAME_INFO) + name_bytes + 7) / 8);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace_ ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, native.data(), name_bytes);
    return ::SetFileInformationByHandle(handle_.get(), FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size() * 8)) != FALSE;
  }

  UniqueHandle handle_;
  WideString final_path_;
  WideString temp_path_;
  bool replace_;
  std::string display_;
  bool published_ = false;
};

// The lock file, open without sharing; closing the handle (also the system's, when the process
// ends) deletes it.
class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(UniqueHandle handle) : handle_(std::move(handle)) {}

 private:
  UniqueHandle handle_;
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

Result<std::unique_ptr<ExtractedFile>> CreateExtractedFile(const WideString& final_path,
                                                           const WideString& temp_path,
                                                           bool replace) {
  const WideString system_temp = ToSystemPath(temp_path);
  // No sharing: until the file has its name, no other program can open or delete it (another
  // extraction that takes it for a leftover included).
  // DELETE access: the file is renamed through this handle.
  UniqueHandle handle(::CreateFileW(AsWin(system_temp), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    return FromWin32(WideToUtf8(temp_path) + ": cannot create", ::GetLastError());
  }
  return std::unique_ptr<ExtractedFile>(new Win32ExtractedFile(
      std::move(handle), ToSystemPath(final_path), system_temp, replace, WideToUtf8(final_path)));
}

Status FlushVolume(const WideString& folder) {
  wchar_t mount_point[MAX_PATH + 1];
  wchar_t volume[MAX_PATH + 1];
  if (!::GetVolumePathNameW(AsWin(ToSystemPath(folder)), mount_point, MAX_PATH + 1) ||
      !::GetVolumeNameForVolumeMountPointW(mount_point, volume, MAX_PATH + 1)) {
    return Status::Ok();  // not a local volume (a network share): nothing to flush from here
  }
  // "\\?\Volume{...}\" names the root folder; without the backslash, the volume itself.
  std::wstring device = volume;
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  UniqueHandle handle(::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr));
  // Only administrators may open a volume; for everyone else the system writes the files back
  // on its own.
  if (handle.get() == INVALID_HANDLE_VALUE) return Status::Ok();
  if (!::FlushFileBuffers(handle.get())) {
    return FromWin32(WideToUtf8(folder) + ": cannot flush to the disk", ::GetLastError());
  }
  return Status::Ok();
}

Result<std::unique_ptr<FolderLock>> TryLockFolder(const WideString& folder) {
  WideString path = folder;
  if (!path.empty() && !IsPathSeparator(path.back())) path += u'\\';
  path += kFolderLockName;
  // No sharing: while the handle is open, every other attempt fails with a sharing violation.
  // A file left by a power cut is opened and deleted like a new one.
  UniqueHandle handle(::CreateFileW(AsWin(ToSystemPath(path)), GENERIC_READ | DELETE, 0, nullptr,
                                    OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      return std::unique_ptr<FolderLock>();
    }
    return FromWin32(WideToUtf8(path) + ": cannot open the folder's lock", error);
  }
  return std::unique_ptr<FolderLock>(new Win32FolderLock(std::move(handle)));
}

Status RemoveFile(const WideString& path) {
  if (!::DeleteFileW(AsWin(ToSystemPath(path)))) {
    return FromWin32(WideToUtf8(path) + ": cannot remove", ::GetLastError());
  }
  return Status::Ok();
}

}  // namespace sfx::platform
