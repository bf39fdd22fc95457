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

// Linux call: syncfs (one flush for a whole batch of files).

namespace sfx::platform {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class PosixFolderLock final : public FolderLock {
 public:
  PosixFolderLock(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  ~PosixFolderLock() override {
    // The file goes while the lock is still held, and only when its name still leads to it.
    // Whoever opened it meanwhile finds, once it has the lock, that the name leads elsewhere,
    // and tries again.
    struct stat held;
    struct stat named;
    if (::fstat(fd_.get(), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        SameFile(held, named)) {
      ::unlink(path_.c_str());
    }
  }
  PosixFolderLock(const PosixFolderLock&) = delete;
  PosixFolderLock& operator=(const PosixFolderLock&) = delete;

 private:
  UniqueFd fd_;  // closed after the file went: the lock is held until then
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
  return FromErrno(native, "cannot create the folder", error);
}

Result<uint64_t> AvailableSpace(const WideString& folder) {
  const std::string native = WideToUtf8(folder);
  struct statvfs info;
  if (::statvfs(native.c_str(), &info) != 0) {
    return FromErrno(native, "cannot read the free space", errno);
  }
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

Status SetModifiedTime(const WideString& path, FileTime time) {
  const std::string native = WideToUtf8(path);
  const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(time)};
  if (::utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return FromErrno(native, "cannot set the time", errno);
  }
  return Status::Ok();
}

Status FlushVolume(const WideString& folder) {
  const std::string native = WideToUtf8(folder);
  UniqueFd fd(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return FromErrno(native, "cannot flush to the disk", errno);
  const int synced = ::syncfs(fd.get());
  const int error = errno;
  fd.Reset();
  // Since Linux 5.8 syncfs reports write-back errors of the file system.
  if (synced != 0) return FromErrno(native, "cannot flush to the disk", error);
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
    UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd.valid()) return FromErrno(path, "cannot open the folder's lock", errno);
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
      return Status::Failure(path + ": the folder's lock is not a file");
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK || error == EINTR) return std::unique_ptr<FolderLock>();
      return FromErrno(path, "cannot lock the folder", error);
    }
    struct stat named;
    if (::lstat(path.c_str(), &named) == 0 && SameFile(opened, named)) {
      return std::unique_ptr<FolderLock>(new PosixFolderLock(std::move(fd), path));
    }
  }
  return std::unique_ptr<FolderLock>();
}

Status RemoveFile(const WideString& path) {
  const std::string native = WideToUtf8(path);
  if (::unlink(native.c_str()) != 0) return FromErrno(native, "cannot remove", errno);
  return Status::Ok();
}

}  // namespace sfx::platform
