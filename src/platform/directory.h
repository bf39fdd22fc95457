// Listing a folder's entries and placing a path among folders, one implementation per system
// (directory_posix.cpp, directory_win32.cpp). Paths are wide text.
#pragma once

#include <cstdint>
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

}  // namespace sfx::platform
