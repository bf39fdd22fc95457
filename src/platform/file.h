// Files, one implementation per system (file_posix.cpp, file_win32.cpp). Paths are wide text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/text.h"
#include "platform/directory.h"
#include "platform/extract_files.h"

namespace sfx::platform {

// A file opened read-only, sharing reading and writing with others (the package file is the
// running executable). Positional reads with 64-bit offsets; no shared file position, so one
// object may be read from several threads.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // Reads up to `size` bytes at `offset`. Returns the count read, fewer than `size` only at the
  // end of the file (0 at or beyond it), or a failure naming the file.
  virtual Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const = 0;
  // The current size of the file, or a failure naming the file.
  virtual Result<int64_t> Size() const = 0;
};

// Opens a regular file. Fails naming the path when it is missing or unreadable, a folder, or
// something else (a device, pipe or socket: no size, and possibly no end); those are refused
// without waiting, and where the system tells beforehand, without being opened.
Result<std::unique_ptr<RandomAccessFile>> OpenForReading(const WideString& path);

// A new file written under a temporary name in the folder of its final name, which it gets
// only by a rename, complete: whenever the process ends, the final name holds the old file,
// the complete new file, or nothing. Destroyed without a successful Publish (or Commit), it
// removes its temporary file and leaves the final name untouched. Failures name the final
// path, except the creation's of a file whose temporary name the caller chose.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual Status Write(const void* data, size_t size) = 0;
  // All data is written: sets the modification time (when given). The file keeps its
  // temporary name; POSIX closes it, Windows keeps the handle of an extracted file for Publish
  // to rename it by. A file from CreateOutputFile is flushed to the disk and closed here.
  virtual Status Finish(const FileTime* modified) = 0;
  // After Finish, renames the file to its final name. A replacement goes over the existing
  // file; a file created as new never replaces anything that appeared under its name
  // meanwhile (it fails instead). On failure the temporary file stays until the object goes.
  virtual Status Publish() = 0;
  // The final path in UTF-8, as failures name it.
  virtual const std::string& final_path() const = 0;

  // Finish and Publish of a file from CreateOutputFile, and just before the rename the check
  // of CheckReplaceableFile again: whatever took the name meanwhile is not replaced either.
  Status Commit();
};

// A whole file written in one go (a package, a configuration), to be committed over
// `final_path`, which is replaced only then. It is named `final_path` with a suffix of its own
// (POSIX ".tmp<digits>", Windows ".tmp<process>-<counter>"), and its Commit puts it on the
// disk before renaming. Refuses a `final_path` that CheckReplaceableFile refuses.
Result<std::unique_ptr<OutputFile>> CreateOutputFile(const WideString& final_path);

// What `path` names, examined as it is: a link at its end is kLink, never followed. On Windows
// a name of the device namespace (NUL, CON, COM1, \\.\pipe\...) is kOther without being opened,
// since opening some devices does something (a pipe connects to its server). Nothing when the
// path does not exist; a failure naming the path when the system cannot examine it.
Result<std::optional<EntryKind>> ExamineEntry(const WideString& path);

// Succeeds when `path` does not exist or is a regular file, which a new file may replace.
// Otherwise fails naming the path and what it is: a folder; a symbolic link or junction (a
// link is neither replaced nor written through, whatever it points to); a device, pipe or
// socket. Fails naming the reason when the path cannot be examined.
Status CheckReplaceableFile(const WideString& path);

// Reads a whole regular file into memory, refusing files larger than `max_size` bytes; never
// reads more than the size the file had when opened.
Result<std::string> ReadWholeFile(const WideString& path, int64_t max_size);

// The path separator of this system: backslash on Windows, slash on POSIX.
extern const char16_t kPathSeparator;
// True for the characters that end a folder part of a path on this system (Windows: backslash,
// slash and the drive colon; POSIX: slash).
bool IsPathSeparator(char16_t c);

}  // namespace sfx::platform
