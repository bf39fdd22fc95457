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

class OutputFile;

// A modification time: seconds since 1970-01-01 00:00 UTC and the fraction.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// What a path names.
enum class PathKind { kMissing, kFile, kFolder, kOther };

// What `path` names, without following a link at its end: a link (a symbolic link; on Windows
// also a junction or mount point) is kOther; on Windows any other reparse point (a cloud
// folder's placeholders, deduplicated files) is the file or folder it holds. kMissing when the
// path does not exist or cannot be examined.
PathKind GetPathKind(const WideString& path);

// What `path` leads to, links followed all the way (a dangling link is kMissing).
PathKind GetTargetKind(const WideString& path);

// The destination folder of one extraction, held while it runs: the way the extraction makes
// folders and files inside it, and removes them.
//
// The path that leads to the folder is the user's choice and is followed as it is, through
// links, junctions and mount points. Inside it, nothing the extraction makes or enters is
// followed: a link in the place of a folder or file fails the operation, also when it took the
// place of a folder while the extraction runs, so that no file goes anywhere but into the
// folders the extraction made or found there. POSIX reaches every path inside from the held
// folder part by part, without following links; Windows holds every folder it makes or enters
// open without sharing its deletion, so that none can be renamed, removed or replaced by a
// link until the extraction ends.
//
// Paths handed to the methods lie inside: the folder's path (as opened) joined with parts by
// the system's separator. MakeFolder is called from one thread; the other methods, and the
// files' own, from any (the caller makes the folders before the files in them).
class ExtractionFolder {
 public:
  virtual ~ExtractionFolder() = default;
  // True when opening the folder made it: it did not exist.
  bool made() const { return made_; }
  // Makes the folder `path`, or finds it: true when it was made, false when a folder was there
  // already. Fails naming the path when something else has its name (a file; a link, which is
  // never followed), when a folder on its way is not the folder it was, or the system refuses.
  virtual Result<bool> MakeFolder(const WideString& path) = 0;
  // The file of an extracted entry: created as `temp_path`, which the caller names (so that a
  // later extraction recognises a leftover) in the folder of `final_path`. Fails naming
  // `temp_path` when anything exists under it (it is never opened or followed).
  // `replace`: `final_path` names an existing file that Publish replaces. `permissions`: the
  // POSIX permission bits the file is created with, the umask applied (Windows has none:
  // ignored). Nothing is flushed to the disk per file: an installer writes thousands of files;
  // FlushVolume makes a whole batch durable before it is published. The file must be gone
  // before this object.
  virtual Result<std::unique_ptr<OutputFile>> CreateEntryFile(const WideString& final_path,
                                                              const WideString& temp_path,
                                                              bool replace,
                                                              uint32_t permissions) = 0;
  // Removes the file `path`; a link is removed itself, never followed.
  virtual Status RemoveFile(const WideString& path) = 0;
  // Sets the modification time of the folder `path` (the extraction's folder itself included).
  virtual Status SetModifiedTime(const WideString& path, FileTime time) = 0;

 protected:
  explicit ExtractionFolder(bool made) : made_(made) {}

 private:
  const bool made_;
};

// Opens `path` as the destination of an extraction, making it and the folders above it that
// are missing: each folder made must be a folder once made (a link that appears under its name
// meanwhile fails it, and so does a dangling link in the place of a missing part). Fails
// naming the path and the problem.
Result<std::unique_ptr<ExtractionFolder>> OpenExtractionFolder(const WideString& path);

// Bytes the current user may still write on the volume of `folder`, which must exist.
Result<uint64_t> AvailableSpace(const WideString& folder);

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
