#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/directory.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {

namespace {

struct FindCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
  }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

FileTime FromFileTime(const FILETIME& time) {
  const uint64_t raw = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  const int64_t ticks = static_cast<int64_t>(raw) - kUnixEpochTicks;
  // Times before 1970 round down, so that the fraction stays positive.
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return FileTime{seconds, static_cast<uint32_t>(rest * 100)};
}

// Fills a new entry in place (no entry is moved for each name).
void FillEntry(FolderEntry& entry, const WIN32_FIND_DATAW& data) {
  entry.name = FromWin(data.cFileName);
  const DWORD attributes = data.dwFileAttributes;
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // A reparse point is tested first: a junction or a folder link also carries the folder bit.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    entry.kind = EntryKind::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    entry.kind = EntryKind::kOther;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    entry.kind = EntryKind::kFolder;
  } else {
    entry.kind = EntryKind::kFile;
    entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  entry.modified = FromFileTime(data.ftLastWriteTime);
  if (entry.kind == EntryKind::kFolder) {
    entry.permissions = read_only ? 0555 : 0755;
  } else {
    entry.permissions = read_only ? 0444 : 0644;
  }
}

// What a folder is, whatever path leads to it.
struct FolderIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// Opens a folder (or a file) for its attributes; links and junctions on the way are followed.
UniqueHandle OpenFolder(const WideString& system_path) {
  return UniqueHandle(::CreateFileW(AsWin(system_path), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::optional<FolderIdentity> IdentityOf(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder, &info)) return std::nullopt;
  return FolderIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

Result<std::vector<FolderEntry>> ListFolder(const WideString& folder) {
  WideString pattern = ToSystemPath(folder);
  if (pattern.empty() || pattern.back() != u'\\') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW data;
  UniqueFind find(::FindFirstFileExW(AsWin(pattern), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH));
  std::vector<FolderEntry> entries;
  DWORD error;
  if (find.get() == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(AsWin(ToSystemPath(folder)));
    const bool is_folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The root of an empty drive has no "." entry: nothing matches.
    if (error == ERROR_FILE_NOT_FOUND && is_folder) return entries;
    if (attributes != INVALID_FILE_ATTRIBUTES && !is_folder) {
      return Status::Failure(WideToUtf8(folder) + ": cannot list the folder: it is a file");
    }
  } else {
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
      FillEntry(entries.emplace_back(), data);
    } while (::FindNextFileW(find.get(), &data));
    error = ::GetLastError();
    if (error == ERROR_NO_MORE_FILES) return entries;
  }
  return FromWin32(WideToUtf8(folder), "cannot list the folder", error);
}

Result<bool> LiesInFolder(const WideString& path, const WideString& folder) {
  std::optional<FolderIdentity> target;
  if (const UniqueHandle handle = OpenFolder(ToSystemPath(folder));
      handle.get() != INVALID_HANDLE_VALUE) {
    target = IdentityOf(handle.get());
  }
  if (!target) {
    return LastWin32Error(folder, "cannot examine the folder");
  }
  // The folder that would hold `path`, as the system resolves it (links and junctions followed):
  // its own folders, from the volume's root down, are all there is to compare.
  WideString parent = ToSystemPath(path);
  parent.resize(std::min(parent.find_last_of(u'\\'), parent.size()));
  if (!parent.empty() && parent.back() == u':') parent += u'\\';  // a drive's root
  const UniqueHandle handle = OpenFolder(parent);
  if (handle.get() == INVALID_HANDLE_VALUE) {
    return LastWin32Error(path, "cannot resolve the folder it goes in");
  }
  WideString resolved(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle.get(), AsWin(resolved),
                                                     static_cast<DWORD>(resolved.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      return LastWin32Error(path, "cannot resolve the folder it goes in");
    }
    if (length < resolved.size()) {
      resolved.resize(length);
      break;
    }
    resolved.resize(length);  // the needed size, terminating zero included
  }
  // \\?\C:\a\b or \\?\UNC\host\share\a: every prefix that ends before a backslash past the
  // \\?\ form, and the whole. Prefixes that name no folder (\\?\UNC\host) do not open and are
  // passed over.
  const WideString& chain = resolved;
  for (size_t end = std::min(chain.find(u'\\', 4), chain.size());;
       end = std::min(chain.find(u'\\', end + 1), chain.size())) {
    WideString ancestor = chain.substr(0, end);
    if (!ancestor.empty() && ancestor.back() == u':') ancestor += u'\\';
    if (const UniqueHandle opened = OpenFolder(ancestor); opened.get() != INVALID_HANDLE_VALUE) {
      if (IdentityOf(opened.get()) == target) return true;
    }
    if (end >= chain.size()) return false;
  }
}

Result<std::optional<IdentifiedFile>> IdentifyFile(const WideString& path) {
  const WideString system_path = ToSystemPath(path);
  if (IsDevicePath(system_path)) return std::optional<IdentifiedFile>();
  const UniqueHandle handle = OpenFolder(system_path);
  if (handle.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return std::optional<IdentifiedFile>();
    }
    return FromWin32(WideToUtf8(path), "cannot examine", error);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.get(), &info)) {
    return LastWin32Error(path, "cannot examine");
  }
  const uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::optional<IdentifiedFile>(
      IdentifiedFile{FileIdentity{info.dwVolumeSerialNumber, index}, info.nNumberOfLinks});
}

}  // namespace sfx::platform
