// Temporary files for intermediate data, one implementation per system (scratch_file_posix.cpp,
// scratch_file_win32.cpp). Paths are wide text.
#pragma once

#include <cstddef>
#include <memory>

#include "common/result.h"
#include "common/text.h"
#include "platform/file.h"

namespace sfx::platform {

// A file that is written once from start to end and then read back. It lives on the volume of
// the path it was created beside, so it takes space where the final output will go, and it
// disappears with the object: on POSIX its name is removed as soon as it is created, on
// Windows the system deletes it when its handle closes, so not even a killed process leaves it
// behind. Reads may come at any time; they see what was written so far.
class ScratchFile : public RandomAccessFile {
 public:
  // Appends `size` bytes. Fails naming the path the file was created beside.
  virtual Status Write(const void* data, size_t size) = 0;
};

// Creates an empty scratch file in the folder of `beside`, under a name of its own. Fails
// naming `beside` when the folder is missing or not writable.
Result<std::unique_ptr<ScratchFile>> CreateScratchFile(const WideString& beside);

}  // namespace sfx::platform
