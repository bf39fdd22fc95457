#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/extract_files.h"
#include "platform/posix/file_support.h"

// Linux calls: renameat2 (a new file never replaces one that appeared meanwhile) and syncfs
// (one flush for a whole batch of files).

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
  PosixExtractedFile(int fd, std::string final_path, std::string temp_path, bool replace)
      : fd_(fd), final_path_(std::move(final_path)), temp_path_(std::move(temp_path)),
        replace_(replace) {}
  ~PosixExtractedFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!published_) ::unlink(temp_path_.c_str());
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

  Status Finish(const FileTime* modified) override {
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
    return Status::Ok();
  }

  Status Publish() override {
    if (replace_) {
      if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        return Status::Failure(FromErrno(final_path_, "cannot replace", errno));
      }
    } else if (const int error = RenameNoReplace(temp_path_, final_path_); error != 0) {
      return Status::Failure(FromErrno(final_path_, "cannot create", error));
    }
    published_ = true;
    return Status::Ok();
  }

 private:
  // Renames `from` to `to` unless something has the name `to`; 0 or the errno value.
  static int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the flag: a second link fails as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    // Nor links (FAT): a look, then a plain rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int fd_;
  std::string final_path_;
  std::string temp_path_;
  bool replace_;
  bool published_ = false;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class PosixFolderLock final : public FolderLock {
 public:
  PosixFolderLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFolderLock() override {
    // The file goes while the lock is still held, and only when its name still leads to it.
    // Whoever opened it meanwhile finds, once it has the lock, that the name leads elsewhere,
    // and tries again.
    struct stat held;
    struct stat named;
    if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && SameFile(held, named)) {
      ::unlink(path_.c_str());
    }
    ::close(fd_);
  }
  PosixFolderLock(const PosixFolderLock&) = delete;
  PosixFolderLock& operator=(const PosixFolderLock&) = delete;

 private:
  int fd_;
  std::string path_;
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

Result<std::unique_ptr<ExtractedFile>> CreateExtractedFile(const WideString& final_path,
                                                           const WideString& temp_path,
                                                           bool replace) {
  const std::string native = WideToUtf8(final_path);
  const std::string temp = WideToUtf8(temp_path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return Status::Failure(FromErrno(temp, "cannot create", errno));
  return std::unique_ptr<ExtractedFile>(new PosixExtractedFile(fd, native, temp, replace));
}

Status FlushVolume(const WideString& folder) {
  const std::string native = WideToUtf8(folder);
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::Failure(FromErrno(native, "cannot flush to the disk", errno));
  const int synced = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  // Since Linux 5.8 syncfs reports write-back errors of the file system.
  if (synced != 0) return Status::Failure(FromErrno(native, "cannot flush to the disk", error));
  return Status::Ok();
}

Result<std::unique_ptr<FolderLock>> TryLockFolder(const WideString& folder) {
  std::string path = WideToUtf8(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += WideToUtf8(kFolderLockName);
  // A few turns when the file is replaced between opening and locking it; beyond that the lock
  // counts as taken, and the caller tries again later.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Read-only is enough for flock, and lets a user who cannot write the file take the lock.
    // No links are followed, and a pipe of that name does not block the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          0666);
    if (fd < 0) return Status::Failure(FromErrno(path, "cannot open the folder's lock", errno));
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return Status::Failure(path + ": the folder's lock is not a file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK || error == EINTR) return std::unique_ptr<FolderLock>();
      return Status::Failure(FromErrno(path, "cannot lock the folder", error));
    }
    struct stat named;
    if (::lstat(path.c_str(), &named) == 0 && SameFile(opened, named)) {
      return std::unique_ptr<FolderLock>(new PosixFolderLock(fd, path));
    }
    ::close(fd);
  }
  return std::unique_ptr<FolderLock>();
}

Status RemoveFile(const WideString& path) {
  const std::string native = WideToUtf8(path);
  if (::unlink(native.c_str()) != 0) return Status::Failure(FromErrno(native, "cannot remove", errno));
  return Status::Ok();
}

}  // namespace sfx::platform
