#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "common/text_piece.h"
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

PathKind KindOfAttributes(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
}

constexpr char kCreateFolder[] = "cannot create the folder";
// Folders held open at most. Each costs Wine a file descriptor of its server, which tens of
// thousands of folders would run out of (and with them every file the extraction opens);
// Windows has handles to spare. Beyond these, folders are checked when made, and
// RedirectionGuard keeps junctions of users without privileges from being followed.
constexpr size_t kMaxHeldFolders = 2048;
constexpr char kSomethingElse[] = "something else has that name";

// The extraction's folder and every folder it makes or enters (the first kMaxHeldFolders), each
// held open without sharing its deletion: until the extraction ends, none can be renamed,
// removed or replaced by a link.
class Win32ExtractionFolder final : public ExtractionFolder {
 public:
  explicit Win32ExtractionFolder(bool made) : ExtractionFolder(made) {}

  Result<bool> MakeFolder(const WideString& path) override {
    bool made = true;
    if (!::CreateDirectoryW(AsWin(ToSystemPath(path)), nullptr)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_ALREADY_EXISTS) return FromWin32(WideToUtf8(path), kCreateFolder, error);
      made = false;
    }
    SFX_RETURN_IF_ERROR(HoldFolder(path, /*follow=*/false));
    return made;
  }

  Result<std::unique_ptr<OutputFile>> CreateEntryFile(const WideString& final_path,
                                                      const WideString& temp_path, bool replace,
                                                      uint32_t /*permissions*/) override {
    return CreateExtractedFile(final_path, temp_path, replace);
  }

  Status RemoveFile(const WideString& path) override { return platform::RemoveFile(path); }

  Status SetModifiedTime(const WideString& path, FileTime time) override {
    return platform::SetModifiedTime(path, time);
  }

  // Holds the folder `path`: opens it (its link itself, unless `follow`) and keeps it open, then
  // checks that a folder has its name (or, when `follow`, that the path leads to one), not a
  // link or a file. A folder that cannot be held (the system refuses the sharing) is checked
  // all the same.
  Status HoldFolder(const WideString& path, bool follow) {
    if (held_.size() < kMaxHeldFolders) {
      // Reading the folder's entries takes part in the sharing rules, which reading its
      // attributes alone would not.
      UniqueHandle handle(::CreateFileW(
          AsWin(ToSystemPath(path)), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
          FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
      if (handle.get() != INVALID_HANDLE_VALUE) held_.push_back(std::move(handle));
    }
    const char* why = "it is gone as soon as it was made";
    switch (follow ? GetTargetKind(path) : GetPathKind(path)) {
      case PathKind::kFolder: return Status::Ok();
      case PathKind::kOther:
        why = follow ? kSomethingElse
                     : "a link (a symbolic link, junction or mount point) has that name, and the "
                       "extraction follows none";
        break;
      case PathKind::kFile: why = kSomethingElse; break;
      case PathKind::kMissing: break;
    }
    std::string text;
    AppendPieces(text, {path, ": ", kCreateFolder, ": ", why});
    return Status::Failure(std::move(text));
  }

 private:
  std::vector<UniqueHandle> held_;
};

}  // namespace

PathKind GetPathKind(const WideString& path) {
  const WideString system_path = ToSystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(AsWin(system_path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link to another place is a symbolic link, a junction or a mount point (the
    // name-surrogate tags); a cloud folder's placeholders and the like hold their own data.
    // Wine shows its symbolic links as reparse points without a tag: links too.
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(AsWin(system_path), &found);
    if (search == INVALID_HANDLE_VALUE) return PathKind::kOther;
    ::FindClose(search);
    if (found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0)) {
      return PathKind::kOther;
    }
  }
  return KindOfAttributes(attributes);
}

PathKind GetTargetKind(const WideString& path) {
  const WideString system_path = ToSystemPath(path);
  if (IsDevicePath(system_path)) return PathKind::kOther;
  UniqueHandle handle(::CreateFileW(AsWin(system_path), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return PathKind::kMissing;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle.get(), &info)) {
    return PathKind::kOther;
  }
  return KindOfAttributes(info.dwFileAttributes);
}

Result<std::unique_ptr<ExtractionFolder>> OpenExtractionFolder(const WideString& path) {
  // The part of the path that exists is followed as it is, links and all; the parts below it
  // are made here.
  WideString existing = path;
  std::vector<WideString> missing;
  bool found = false;
  for (;;) {
    // Without the separators at its end; a drive's root keeps its own ("C:\").
    while (existing.size() > 1 && (existing.back() == u'\\' || existing.back() == u'/') &&
           existing[existing.size() - 2] != u':') {
      existing.pop_back();
    }
    if (existing.empty()) break;
    // What is there is checked when it is held.
    found = GetTargetKind(existing) != PathKind::kMissing;
    if (found) break;
    missing.push_back(existing);
    size_t end = existing.size();
    while (end > 0 && !IsPathSeparator(existing[end - 1])) --end;
    if (end == 0 || end == existing.size()) break;
    existing.resize(end);
  }
  auto folder = std::make_unique<Win32ExtractionFolder>(!missing.empty());
  if (found) {
    SFX_RETURN_IF_ERROR(folder->HoldFolder(existing, /*follow=*/true));
  }
  // Made here, or by someone else a moment ago: a folder, never a link followed.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (Result<bool> made = folder->MakeFolder(*it); !made) return made.status();
  }
  return std::unique_ptr<ExtractionFolder>(std::move(folder));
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
