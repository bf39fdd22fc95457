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

// A file being extracted. A new file is written under its own name, created exclusively (an
// existing file is never opened through it). A file that replaces an existing one is written
// beside it under a temporary name and renamed over it by Commit. Destroyed without a
// successful Commit, it removes what it wrote and leaves any existing file untouched.
// No flush to the disk on Commit: an installer writes thousands of files, and the system writes
// them back on its own.
class ExtractedFile {
 public:
  virtual ~ExtractedFile() = default;
  virtual Status Write(const void* data, size_t size) = 0;
  // Sets the modification time (when given), closes the file, and for a replacement renames it
  // over the existing file. Fails naming the path; the file is then removed.
  virtual Status Commit(const FileTime* modified) = 0;
};

// `replace`: false creates `path`, failing when anything exists there; true writes beside it.
Result<std::unique_ptr<ExtractedFile>> CreateExtractedFile(const WideString& path, bool replace);

}  // namespace sfx::platform
