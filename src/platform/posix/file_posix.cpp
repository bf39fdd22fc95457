#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/posix/file_support.h"

// Linux calls: renameat2 (a new file never replaces one that appeared meanwhile) and
// sync_file_range (the disk starts on a large file's data while the rest is extracted).

namespace sfx::platform {

const char16_t kPathSeparator = u'/';

bool IsPathSeparator(char16_t c) { return c == u'/'; }

Status FromErrno(const std::string& path, const char* what, int error) {
  return Status::Failure(path + ": " + what + ": " + std::strerror(error));
}

Result<size_t> ReadAtFd(int fd, int64_t offset, void* buffer, size_t size, const std::string& name,
                        const char* what) {
  if (offset < 0) return Result<size_t>::Failure(name + ": read at a negative position");
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FromErrno(name, what, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

namespace {

class PosixRandomAccessFile final : public RandomAccessFile {
 public:
  PosixRandomAccessFile(UniqueFd fd, std::string path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    return ReadAtFd(fd_.get(), offset, buffer, size, path_, "cannot read");
  }

  Result<int64_t> Size() const override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) {
      return FromErrno(path_, "cannot read its size", errno);
    }
    return static_cast<int64_t>(st.st_size);
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

// A large file's data is handed to the disk in steps of this size as it is written, and its
// last part when the file is finished if it is at least the second size. The batch's flush
// (FlushVolume) then finds most of the data already written, and waits less at the end of the
// extraction. Smaller files are left to the flush: a call each would cost more than it saves.
constexpr uint64_t kWriteBackStep = uint64_t{8} << 20;
constexpr uint64_t kWriteBackLeast = uint64_t{256} << 10;

// The one kind of OutputFile: an open file descriptor under the temporary name.
class PosixOutputFile final : public OutputFile {
 public:
  // `durable`: Finish puts the data on the disk (a file from CreateOutputFile).
  PosixOutputFile(UniqueFd fd, std::string final_path, std::unique_ptr<OutputNames> names,
                  bool replace, bool durable)
      : fd_(std::move(fd)),
        final_path_(std::move(final_path)),
        names_(std::move(names)),
        replace_(replace),
        durable_(durable) {}
  ~PosixOutputFile() override {
    fd_.Reset();
    if (!published_) names_->RemoveTemporary();
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  Status Write(const void* data, size_t size) override {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_.get(), in, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FromErrno(final_path_, "cannot write", errno);
      }
      in += n;
      size -= static_cast<size_t>(n);
      written_ += static_cast<uint64_t>(n);
    }
    if (written_ - written_back_ >= kWriteBackStep) StartWriteBack();
    return Status::Ok();
  }

  Status Finish(const FileTime* modified) override {
    if (modified != nullptr) {
      const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(*modified)};
      if (::futimens(fd_.get(), times) != 0) {
        return FromErrno(final_path_, "cannot set the file's time", errno);
      }
    }
    if (written_ - written_back_ >= kWriteBackLeast) StartWriteBack();
    if (durable_ && ::fsync(fd_.get()) != 0) {
      return FromErrno(final_path_, "cannot write", errno);
    }
    // close reports write-back errors of some file systems (NFS, quotas).
    if (fd_.Close() != 0) return FromErrno(final_path_, "cannot write", errno);
    return Status::Ok();
  }

  Status Publish() override {
    SFX_RETURN_IF_ERROR(names_->Publish(final_path_, replace_));
    published_ = true;
    return Status::Ok();
  }

  const std::string& final_path() const override { return final_path_; }

 private:
  // Asks the system to start writing what was written since the last call, without waiting.
  // Only a hint: a file system that does not take it has its data written by the flush.
  void StartWriteBack() {
    (void)::sync_file_range(fd_.get(), static_cast<off_t>(written_back_),
                            static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
  }

  UniqueFd fd_;  // until Finish
  const std::string final_path_;
  const std::unique_ptr<OutputNames> names_;
  const bool replace_;
  const bool durable_;
  bool published_ = false;
  uint64_t written_ = 0;       // bytes written so far
  uint64_t written_back_ = 0;  // of those, the bytes the disk was asked to start on
};

// The names of a whole file: paths.
class PathNames final : public OutputNames {
 public:
  PathNames(std::string temp_path, std::string final_path)
      : temp_path_(std::move(temp_path)), final_path_(std::move(final_path)) {}

  Status Publish(const std::string& display, bool replace) override {
    if (replace) {
      if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        return FromErrno(display, "cannot replace", errno);
      }
    } else if (const int error =
                   RenameNoReplaceAt(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, final_path_.c_str());
               error != 0) {
      return FromErrno(display, "cannot create", error);
    }
    return Status::Ok();
  }
  void RemoveTemporary() override { ::unlink(temp_path_.c_str()); }

 private:
  const std::string temp_path_;
  const std::string final_path_;
};

// Creates `path` new, without following a link there; the descriptor or -1 with errno.
int CreateNew(const std::string& path, mode_t mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
}

}  // namespace

std::unique_ptr<OutputFile> NewOutputFile(int fd, std::string display,
                                          std::unique_ptr<OutputNames> names, bool replace,
                                          bool durable) {
  return std::unique_ptr<OutputFile>(
      new PosixOutputFile(UniqueFd(fd), std::move(display), std::move(names), replace, durable));
}

int RenameNoReplaceAt(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a second link fails as well when the name is taken.
  if (::linkat(from_dir, from, to_dir, to, 0) == 0) {
    ::unlinkat(from_dir, from, 0);
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
  // Nor links (FAT): a look, then a plain rename.
  struct stat st;
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

namespace {

// Why a file of this mode cannot be read as a file; empty for a regular file.
std::string NotAFileProblem(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return path + ": is a folder, not a file";
  return path + ": is not a regular file (a device, pipe or socket)";
}

}  // namespace

Result<std::unique_ptr<RandomAccessFile>> OpenForReading(const WideString& path) {
  const std::string native = WideToUtf8(path);
  // Devices, pipes and sockets have no size, and some never end (/dev/zero) or never answer
  // (a pipe without a writer). They are refused before they are opened, since opening a device
  // may do something; the open itself neither waits for a pipe's writer nor takes a terminal,
  // should one be swapped in meanwhile, and the opened file is checked again.
  struct stat st;
  if (::stat(native.c_str(), &st) == 0) {
    if (std::string problem = NotAFileProblem(native, st.st_mode); !problem.empty()) {
      return Status::Failure(std::move(problem));
    }
  }
  UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return FromErrno(native, "cannot open", errno);
  if (::fstat(fd.get(), &st) != 0) return FromErrno(native, "cannot open", errno);
  if (std::string problem = NotAFileProblem(native, st.st_mode); !problem.empty()) {
    return Status::Failure(std::move(problem));
  }
  // O_NONBLOCK does not change reads of a regular file.
  return std::unique_ptr<RandomAccessFile>(new PosixRandomAccessFile(std::move(fd), native));
}

Result<std::optional<EntryKind>> ExamineEntry(const WideString& path) {
  const std::string native = WideToUtf8(path);
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<EntryKind>();
    return FromErrno(native, "cannot examine", errno);
  }
  if (S_ISREG(st.st_mode)) return std::optional<EntryKind>(EntryKind::kFile);
  if (S_ISDIR(st.st_mode)) return std::optional<EntryKind>(EntryKind::kFolder);
  if (S_ISLNK(st.st_mode)) return std::optional<EntryKind>(EntryKind::kLink);
  return std::optional<EntryKind>(EntryKind::kOther);
}

Result<std::unique_ptr<OutputFile>> CreateOutputFile(const WideString& final_path) {
  const std::string native = WideToUtf8(final_path);
  if (Status s = CheckReplaceableFile(final_path); !s) return s;
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = native + ".tmp" + std::to_string(random() % 1000000);
    const int fd = CreateNew(temp, 0755);
    if (fd >= 0) {
      return NewOutputFile(fd, native, std::make_unique<PathNames>(std::move(temp), native),
                           /*replace=*/true, /*durable=*/true);
    }
    if (errno != EEXIST) return FromErrno(native, "cannot create", errno);
  }
  return Status::Failure(native + ": cannot create a temporary file beside it");
}

timespec ToTimespec(FileTime time) {
  timespec result{};
  result.tv_sec = static_cast<time_t>(time.seconds);
  result.tv_nsec = static_cast<long>(time.nanoseconds % 1000000000u);
  return result;
}

}  // namespace sfx::platform
