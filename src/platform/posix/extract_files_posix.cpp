#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/extract_files.h"
#include "platform/posix/file_support.h"

namespace sfx::platform {

namespace {

timespec ToTimespec(FileTime time) {
  timespec result{};
  result.tv_sec = static_cast<time_t>(time.seconds);
  result.tv_nsec = static_cast<long>(time.nanoseconds % 1000000000u);
  return result;
}

class PosixExtractedFile final : public ExtractedFile {
 public:
  // `temp_path` empty: the file is written under `final_path` itself.
  PosixExtractedFile(int fd, std::string final_path, std::string temp_path)
      : fd_(fd), final_path_(std::move(final_path)), temp_path_(std::move(temp_path)) {}
  ~PosixExtractedFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(written_path().c_str());
  }
  PosixExtractedFile(const PosixExtractedFile&) = delete;
  PosixExtractedFile& operator=(const PosixExtractedFile&) = delete;

  Status Write(const void* data, size_t size) override {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_, in, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::Failure(FromErrno(final_path_, "cannot write", errno));
      }
      in += n;
      size -= static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  Status Commit(const FileTime* modified) override {
    if (modified != nullptr) {
      const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(*modified)};
      if (::futimens(fd_, times) != 0) {
        return Status::Failure(FromErrno(final_path_, "cannot set the file's time", errno));
      }
    }
    const int fd = fd_;
    fd_ = -1;
    // close reports write-back errors of some file systems (NFS, quotas).
    if (::close(fd) != 0) return Status::Failure(FromErrno(final_path_, "cannot write", errno));
    if (!temp_path_.empty() && ::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
      return Status::Failure(FromErrno(final_path_, "cannot replace", errno));
    }
    committed_ = true;
    return Status::Ok();
  }

 private:
  const std::string& written_path() const { return temp_path_.empty() ? final_path_ : temp_path_; }

  int fd_;
  std::string final_path_;
  std::string temp_path_;
  bool committed_ = false;
};

}  // namespace

PathKind GetPathKind(const WideString& path) {
  struct stat st;
  if (::lstat(WideToUtf8(path).c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

Status MakeFolder(const WideString& path) {
  const std::string native = WideToUtf8(path);
  if (::mkdir(native.c_str(), 0777) == 0) return Status::Ok();
  const int error = errno;
  struct stat st;
  if (error == EEXIST && ::lstat(native.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::Ok();
    return Status::Failure(native + ": cannot create the folder: something else has that name");
  }
  return Status::Failure(FromErrno(native, "cannot create the folder", error));
}

Result<uint64_t> AvailableSpace(const WideString& folder) {
  const std::string native = WideToUtf8(folder);
  struct statvfs info;
  if (::statvfs(native.c_str(), &info) != 0) {
    return Result<uint64_t>::Failure(FromErrno(native, "cannot read the free space", errno));
  }
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

Status SetModifiedTime(const WideString& path, FileTime time) {
  const std::string native = WideToUtf8(path);
  const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(time)};
  if (::utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status::Failure(FromErrno(native, "cannot set the time", errno));
  }
  return Status::Ok();
}

Result<std::unique_ptr<ExtractedFile>> CreateExtractedFile(const WideString& path, bool replace) {
  const std::string native = WideToUtf8(path);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  if (!replace) {
    const int fd = ::open(native.c_str(), kFlags, 0666);
    if (fd < 0) return Status::Failure(FromErrno(native, "cannot create", errno));
    return std::unique_ptr<ExtractedFile>(new PosixExtractedFile(fd, native, {}));
  }
  thread_local std::minstd_rand random(std::random_device{}());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = native + ".sfx" + std::to_string(random() % 1000000) + ".tmp";
    const int fd = ::open(temp.c_str(), kFlags, 0666);
    if (fd >= 0) return std::unique_ptr<ExtractedFile>(new PosixExtractedFile(fd, native, temp));
    if (errno != EEXIST) return Status::Failure(FromErrno(native, "cannot create a file beside", errno));
  }
  return Status::Failure(native + ": cannot create a temporary file beside it");
}

}  // namespace sfx::platform
