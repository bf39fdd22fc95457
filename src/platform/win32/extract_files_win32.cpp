#include <windows.h>

#include <string>

#include "platform/extract_files.h"
#include "platform/file.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {

namespace {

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
  return FromWin32(WideToUtf8(path), "cannot create the folder", error);
}

Result<uint64_t> AvailableSpace(const WideString& folder) {
  ULARGE_INTEGER available;
  WideString system_path = ToSystemPath(folder);
  if (!system_path.empty() && system_path.back() != u'\\') system_path += u'\\';
  if (!::GetDiskFreeSpaceExW(AsWin(system_path), &available, nullptr, nullptr)) {
    return LastWin32Error(folder, "cannot read the free space");
  }
  return static_cast<uint64_t>(available.QuadPart);
}

Status SetModifiedTime(const WideString& path, FileTime time) {
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too.
  UniqueHandle handle(
      ::CreateFileW(AsWin(ToSystemPath(path)), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    return LastWin32Error(path, "cannot set the time");
  }
  const FILETIME value = ToFileTime(time);
  if (!::SetFileTime(handle.get(), nullptr, nullptr, &value)) {
    return LastWin32Error(path, "cannot set the time");
  }
  return Status::Ok();
}

Status FlushVolume(const WideString& folder) {
  wchar_t mount_point[MAX_PATH + 1];
  wchar_t volume[MAX_PATH + 1];
  if (!::GetVolumePathNameW(AsWin(ToSystemPath(folder)), mount_point, MAX_PATH + 1) ||
      !::GetVolumeNameForVolumeMountPointW(mount_point, volume, MAX_PATH + 1)) {
    return Status::Ok();  // not a local volume (a network share): nothing to flush from here
  }
  // "\\?\Volume{...}\" names the root folder; without the backslash, the volume itself.
  WideString device = FromWin(volume);
  if (!device.empty() && device.back() == u'\\') device.pop_back();
  UniqueHandle handle(::CreateFileW(AsWin(device), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
  // Only administrators may open a volume; for everyone else the system writes the files back
  // on its own.
  if (handle.get() == INVALID_HANDLE_VALUE) return Status::Ok();
  if (!::FlushFileBuffers(handle.get())) {
    return LastWin32Error(folder, "cannot flush to the disk");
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
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      return std::unique_ptr<FolderLock>();
    }
    return FromWin32(WideToUtf8(path), "cannot open the folder's lock", error);
  }
  return std::unique_ptr<FolderLock>(new Win32FolderLock(std::move(handle)));
}

Status RemoveFile(const WideString& path) {
  if (!::DeleteFileW(AsWin(ToSystemPath(path)))) {
    return LastWin32Error(path, "cannot remove");
  }
  return Status::Ok();
}

}  // namespace sfx::platform
