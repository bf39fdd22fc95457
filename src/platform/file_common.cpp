// File helpers that are the same on every system, built on the per-system primitives.
#include <string>

#include "platform/file.h"

namespace sfx::platform {

Result<std::string> ReadWholeFile(const WideString& path, int64_t max_size) {
  auto file = OpenForReading(path);
  if (!file) return file.status();
  auto size = (*file)->Size();
  if (!size) return size.status();
  if (*size > max_size) {
    return Result<std::string>::Failure(WideToUtf8(path) + ": too large (" + std::to_string(*size) +
                                        " bytes, at most " + std::to_string(max_size) + ")");
  }
  std::string data(static_cast<size_t>(*size), '\0');
  auto read = (*file)->ReadAt(0, data.data(), data.size());
  if (!read) return read.status();
  data.resize(*read);  // the file may have shrunk meanwhile
  return data;
}

Status OutputFile::Commit() {
  if (Status s = Finish(nullptr); !s) return s;
  // Whatever took the name since the output was created is not replaced either.
  if (Status s = CheckReplaceableFile(Utf8ToWide(final_path())); !s) return s;
  return Publish();
}

Status CheckReplaceableFile(const WideString& path) {
  auto kind = ExamineEntry(path);
  if (!kind) return kind.status();
  if (!*kind) return Status::Ok();
  const std::string name = WideToUtf8(path);
  switch (**kind) {
    case EntryKind::kFile: return Status::Ok();
    case EntryKind::kFolder: return Status::Failure(name + ": is a folder, not a file");
    case EntryKind::kLink:
      // Replacing the link would break whatever relies on it; writing through it would put the
      // file wherever the link leads (a device, another folder). Naming the target is explicit.
      return Status::Failure(name +
                             ": is a symbolic link or junction, which is not replaced or "
                             "written through; name the file itself");
    case EntryKind::kOther:
      return Status::Failure(name + ": is not a regular file (a device, pipe or socket)");
  }
  return Status::Failure(name + ": is not a regular file");
}

}  // namespace sfx::platform
