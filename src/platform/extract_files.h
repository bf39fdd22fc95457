// File-system operations of the extraction, one implementation per system
// (extract_files_posix.cpp, extract_files_win32.cpp). Paths are wide text, complete (the
// destination folder joined with a checked entry name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/result.h"
#include "common/text.h"

namespace sfx::platform {

// What a path names, without following a final symbolic link or junction (kOther).
enum class PathKind { kMissing, kFile, kFolder, kOther };

// kMissing when the path does not exist or cannot be examined.
PathKind GetPathKind(const WideString& path);

// Creates one folder. Succeeds when it already exists as a folder; fails naming the path when
// something else is there or the system refuses.
Status MakeFolder(const WideString& path);

// Bytes the current user may still write on the volume of `folder`, which must exist.
Result<uint64_t> AvailableSpace(const WideString& folder);

// A modification time: seconds since 1970-01-01 00:00 UTC and the fraction.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// Sets the modification time of an existing folder (or file).
Status SetModifiedTime(const WideString& path, FileTime time);

// Waits until what was written so far on the volume of `folder` (an existing folder) is on the
// disk, with one call for every file: POSIX syncs the file system; Windows flushes the volume,
// which only an administrator may do, and otherwise does nothing (flushing file by file would
// cost a disk round trip for every file).
Status FlushVolume(const WideString& folder);

// The lock of a folder that an extraction writes into: held, two extractions into one folder
// take turns. A file of this name in the folder, locked while it is open (POSIX: flock on it;
// Windows: the file opened without sharing, deleted when closed), so the system releases the
// lock when the process ends, however it ends. Releasing it (destroying the object) removes the
// file; on POSIX a process killed while it held the lock leaves the file, which the next
// extraction into the folder takes over and removes.
inline constexpr char16_t kFolderLockName[] = u".sfx-setup.lock";

class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// Takes the lock of `folder`, an existing folder, without waiting: the lock, or nullptr while
// someone else holds it (another process, or another FolderLock of this one). Fails when the
// lock cannot be made at all: the folder cannot be written, something other than a file has
// the lock's name, or the file system has no locks.
Result<std::unique_ptr<FolderLock>> TryLockFolder(const WideString& folder);

// Removes the file `path`; a link is removed itself, never followed. Fails naming the path,
// also on Windows when a program has the file open without sharing its deletion (an extraction
// writing it does).
Status RemoveFile(const WideString& path);

}  // namespace sfx::platform
