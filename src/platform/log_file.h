// The file an install log goes to, and the clock its time stamps come from; one
// implementation per system (log_file_posix.cpp, log_file_win32.cpp).
#pragma once

#include <memory>
#include <string_view>

#include "common/result.h"
#include "common/text.h"
#include "platform/local_time.h"

namespace sfx::platform {

// A file that text is added to at its end. Nothing is buffered in the program: each Append is
// one call to the system, so what it wrote stays in the file when the process is killed right
// after (it is not forced to the disk). Appends from several threads each land whole, one
// after the other. Other programs may read the file, write to it and delete it meanwhile.
class LogFile {
 public:
  virtual ~LogFile() = default;
  // Fails naming the file when the system refuses the write or wrote only part of it.
  virtual Status Append(std::string_view bytes) = 0;
  // True when `path` names this very file, however it is spelt (compared by identity: device
  // and inode on POSIX, volume serial number and file index on Windows). False when `path`
  // does not exist or cannot be examined.
  virtual bool IsSameFile(const WideString& path) const = 0;
};

// Opens the file `path` for adding to its end, creating it when it is missing, with the
// folders above it that are missing. What the file holds stays. A link is followed; a folder
// is refused, and so on POSIX is a pipe that nobody reads (opening it would wait). Fails
// naming the path and the reason.
Result<std::unique_ptr<LogFile>> OpenLogFile(const WideString& path);

}  // namespace sfx::platform
