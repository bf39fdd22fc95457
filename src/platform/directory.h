// Listing a folder's entries, placing a path among folders and telling files apart by
// identity, one implementation per system (directory_posix.cpp, directory_win32.cpp). Paths are
// wide text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "common/text.h"
#include "platform/extract_files.h"

namespace sfx::platform {

// What an entry is, as the entry itself says: links are never followed.
enum class EntryKind {
  kFile,
  kFolder,
  kLink,   // a symbolic link; on Windows any reparse point (links, junctions, mount points)
  kOther,  // devices, pipes, sockets
};

struct FolderEntry {
  WideString name;  // the entry's own name, without the folder
  EntryKind kind = EntryKind::kOther;
  uint64_t size = 0;  // bytes of a file; 0 for the other kinds
  FileTime modified;  // last modification
  // Permission bits (07777). Windows has none: 0444 for a read-only file (0555 for a folder),
  // 0644 for other files and 0755 for other folders.
  uint32_t permissions = 0;
};

// The entries of `folder`, without "." and "..", in the order the system gives them (no
// particular order). Entries are examined as they are, never through a link. Fails naming the
// folder when it is missing, not a folder or cannot be read; on POSIX also when a name in it is
// not valid UTF-8 (it would not survive the conversion to wide text).
Result<std::vector<FolderEntry>> ListFolder(const WideString& folder);

// True when `path`, which need not exist, would lie in `folder` or in a folder below it. The
// folders are compared by identity (device and inode on POSIX, volume serial number and file
// index on Windows), those above `path` after links are resolved, so that links, other
// spellings and a second mount of the same folder are all seen through. Fails naming `path`
// when the folder that would hold it cannot be resolved, or naming `folder` when it cannot be
// examined.
Result<bool> LiesInFolder(const WideString& path, const WideString& folder);

// What a file is, whatever path leads to it: device and inode on POSIX, volume serial number
// and file index on Windows. Two paths name the same file when their identities are equal,
// whichever links, spellings or hard links lead there.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct IdentifiedFile {
  FileIdentity identity;
  uint64_t links = 0;  // the names the file has (hard links)
};

// The identity of the file or folder `path` leads to, links followed. Nothing when the path
// does not exist; on Windows also for a name of the device namespace (NUL, \\.\pipe\...),
// which is not opened, since opening some devices does something. A failure naming the path
// when the system cannot examine it.
Result<std::optional<IdentifiedFile>> IdentifyFile(const WideString& path);

}  // namespace sfx::platform
