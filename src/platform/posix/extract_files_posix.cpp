#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/extract_files.h"
#include "platform/posix/file_support.h"

// Linux calls: syncfs (one flush for a whole batch of files), and openat2 (a path inside a
// folder resolved in one call without following links; Linux 5.6, else part by part).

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

namespace {

PathKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

// "path: what: " and why a folder on the way could not be reached without following a link.
Status WayFailure(const std::string& path, const char* what, int error) {
  if (error == ELOOP || error == ENOTDIR || error == EXDEV) {
    return Status::Failure(path + ": " + what +
                           ": a folder on its way is a link or no longer a folder");
  }
  return FromErrno(path, what, error);
}

// Why a folder cannot be made where `st` says what has its name; empty when it is a folder.
std::string NotAFolderProblem(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode)) {
    return path +
           ": cannot create the folder: a symbolic link has that name, and the "
           "extraction follows none";
  }
  return path + ": cannot create the folder: something else has that name";
}

// openat2 is missing before Linux 5.6, and some sandboxes refuse it: then part by part.
std::atomic<bool> openat2_missing{false};

// The folder `relative` (parts joined by '/') inside `root`, reached without following a link
// or leaving `root`: a descriptor for use as the folder of the *at calls, or minus the errno
// value (ELOOP or ENOTDIR when a part is a link or not a folder), so that no close on the way
// out can change it.
int OpenInside(int root, const std::string& relative) {
  if (relative.empty()) {
    const int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? fd : -errno;
  }
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    const int error = errno;
    // EAGAIN: a rename raced with the look-up; part by part has no such case.
    if (error != ENOSYS && error != EPERM && error != EAGAIN) return -error;
    if (error != EAGAIN) openat2_missing.store(true, std::memory_order_relaxed);
  }
  UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return -errno;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return -EXDEV;
    // A link opened with O_PATH and O_NOFOLLOW is the link itself: the look at it tells.
    UniqueFd next(
        ::openat(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return -errno;
    struct stat st;
    if (::fstat(next.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return -ELOOP;
    current = std::move(next);
  }
  return current.Release();
}

// The names of an extracted file: in a folder inside the extraction's, reached anew from it
// at each use without following links.
class ExtractedNames final : public OutputNames {
 public:
  ExtractedNames(int root, std::string folder, std::string temp_name, std::string final_name)
      : root_(root),
        folder_(std::move(folder)),
        temp_name_(std::move(temp_name)),
        final_name_(std::move(final_name)) {}

  Status Publish(const std::string& display, bool replace) override {
    const char* what = replace ? "cannot replace" : "cannot create";
    const UniqueFd folder(OpenInside(root_, folder_));
    if (!folder.valid()) return WayFailure(display, what, -folder.get());
    const int error =
        replace
            ? (::renameat(folder.get(), temp_name_.c_str(), folder.get(), final_name_.c_str()) == 0
                   ? 0
                   : errno)
            : RenameNoReplaceAt(folder.get(), temp_name_.c_str(), folder.get(),
                                final_name_.c_str());
    if (error != 0) return FromErrno(display, what, error);
    return Status::Ok();
  }
  void RemoveTemporary() override {
    const UniqueFd folder(OpenInside(root_, folder_));
    if (folder.valid()) ::unlinkat(folder.get(), temp_name_.c_str(), 0);
  }

 private:
  const int root_;  // the extraction folder's, which outlives its files
  const std::string folder_;
  const std::string temp_name_;
  const std::string final_name_;
};

class PosixExtractionFolder final : public ExtractionFolder {
 public:
  PosixExtractionFolder(UniqueFd root, std::string path, bool made)
      : ExtractionFolder(made), root_(std::move(root)), path_(std::move(path)) {}

  Result<bool> MakeFolder(const WideString& path) override {
    const std::string native = WideToUtf8(path);
    std::string folder;
    std::string name;
    SFX_RETURN_IF_ERROR(Split(native, &folder, &name));
    const UniqueFd parent(OpenInside(root_.get(), folder));
    if (!parent.valid()) return WayFailure(native, "cannot create the folder", -parent.get());
    if (::mkdirat(parent.get(), name.c_str(), 0777) == 0) return true;
    const int error = errno;
    struct stat st;
    if (error != EEXIST || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return FromErrno(native, "cannot create the folder", error);
    }
    if (std::string problem = NotAFolderProblem(native, st); !problem.empty()) {
      return Status::Failure(std::move(problem));
    }
    return false;
  }

  Result<std::unique_ptr<OutputFile>> CreateEntryFile(const WideString& final_path,
                                                      const WideString& temp_path, bool replace,
                                                      uint32_t permissions) override {
    const std::string temp = WideToUtf8(temp_path);
    std::string display = WideToUtf8(final_path);
    std::string folder;
    std::string temp_name;
    std::string final_folder;
    std::string final_name;
    SFX_RETURN_IF_ERROR(Split(temp, &folder, &temp_name));
    SFX_RETURN_IF_ERROR(Split(display, &final_folder, &final_name));
    if (final_folder != folder) {
      return Status::Failure(temp + ": cannot create: not in the folder of " + display);
    }
    const UniqueFd parent(OpenInside(root_.get(), folder));
    if (!parent.valid()) return WayFailure(temp, "cannot create", -parent.get());
    // Only permission bits: set-user-ID, set-group-ID and sticky never come from an archive.
    const int fd = ::openat(parent.get(), temp_name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            static_cast<mode_t>(permissions & 0777));
    if (fd < 0) return FromErrno(temp, "cannot create", errno);
    return NewOutputFile(
        fd, std::move(display),
        std::make_unique<ExtractedNames>(root_.get(), std::move(folder), std::move(temp_name),
                                         std::move(final_name)),
        replace, /*durable=*/false);
  }

  Status RemoveFile(const WideString& path) override {
    const std::string native = WideToUtf8(path);
    std::string folder;
    std::string name;
    SFX_RETURN_IF_ERROR(Split(native, &folder, &name));
    const UniqueFd parent(OpenInside(root_.get(), folder));
    if (!parent.valid()) return WayFailure(native, "cannot remove", -parent.get());
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0) {
      return FromErrno(native, "cannot remove", errno);
    }
    return Status::Ok();
  }

  Status SetModifiedTime(const WideString& path, FileTime time) override {
    const std::string native = WideToUtf8(path);
    const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(time)};
    std::string relative;
    SFX_RETURN_IF_ERROR(Inside(native, &relative));
    if (relative.empty()) {
      if (::futimens(root_.get(), times) != 0) {
        return FromErrno(native, "cannot set the time", errno);
      }
      return Status::Ok();
    }
    std::string folder;
    std::string name;
    SFX_RETURN_IF_ERROR(Split(native, &folder, &name));
    const UniqueFd parent(OpenInside(root_.get(), folder));
    if (!parent.valid()) return WayFailure(native, "cannot set the time", -parent.get());
    if (::utimensat(parent.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      return FromErrno(native, "cannot set the time", errno);
    }
    return Status::Ok();
  }

 private:
  // `path` relative to the folder: what follows its path and the separators after it.
  Status Inside(const std::string& path, std::string* relative) const {
    const bool below = path.compare(0, path_.size(), path_) == 0 &&
                       (path.size() == path_.size() || path_.empty() || path_.back() == '/' ||
                        path[path_.size()] == '/');
    if (!below) return Status::Failure(path + ": is not inside " + path_);
    size_t start = path_.size();
    while (start < path.size() && path[start] == '/') ++start;
    *relative = path.substr(start);
    return Status::Ok();
  }
  // `path` inside the folder as the relative folder that holds it and its own name.
  Status Split(const std::string& path, std::string* folder, std::string* name) const {
    std::string relative;
    SFX_RETURN_IF_ERROR(Inside(path, &relative));
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    if (relative.empty()) return Status::Failure(path + ": names the extraction's own folder");
    const size_t slash = relative.rfind('/');
    *folder = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    *name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    return Status::Ok();
  }

  const UniqueFd root_;
  const std::string path_;
};

}  // namespace

PathKind GetPathKind(const WideString& path) {
  struct stat st;
  if (::lstat(WideToUtf8(path).c_str(), &st) != 0) return PathKind::kMissing;
  return KindOf(st);
}

PathKind GetTargetKind(const WideString& path) {
  struct stat st;
  if (::stat(WideToUtf8(path).c_str(), &st) != 0) return PathKind::kMissing;
  return KindOf(st);
}

Result<std::unique_ptr<ExtractionFolder>> OpenExtractionFolder(const WideString& path) {
  const std::string native = WideToUtf8(path);
  // The part of the path that exists is followed as it is, links and all; the parts below it
  // are made here.
  const auto trimmed = [&native](size_t end) {
    while (end > 1 && native[end - 1] == '/') --end;
    return end;
  };
  std::string existing;
  std::vector<std::string> missing;
  for (size_t end = trimmed(native.size());;) {
    existing = native.substr(0, end);
    struct stat st;
    if (existing.empty() || ::stat(existing.c_str(), &st) == 0) {
      if (!existing.empty() && !S_ISDIR(st.st_mode)) {
        return Status::Failure(existing +
                               ": cannot create the folder: something else has that name");
      }
      break;
    }
    if (errno != ENOENT) {
      return FromErrno(existing, "cannot create the folder", errno);
    }
    const size_t slash = existing.rfind('/');
    missing.push_back(existing.substr(slash == std::string::npos ? 0 : slash + 1));
    // "/name" leaves the root, "name" the current folder (empty).
    end = slash == std::string::npos ? 0 : trimmed(slash == 0 ? 1 : slash);
  }
  const std::string shown = existing.empty() ? std::string(".") : existing;
  UniqueFd folder(::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return FromErrno(shown, "cannot open the folder", errno);
  std::string made_path = existing;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!made_path.empty() && made_path.back() != '/') made_path += '/';
    made_path += *it;
    if (::mkdirat(folder.get(), it->c_str(), 0777) != 0 && errno != EEXIST) {
      return FromErrno(made_path, "cannot create the folder", errno);
    }
    // Made here, or by someone else a moment ago: a folder, never a link followed.
    UniqueFd next(
        ::openat(folder.get(), it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      const int error = errno;
      struct stat st;
      if (::fstatat(folder.get(), it->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (std::string problem = NotAFolderProblem(made_path, st); !problem.empty()) {
          return Status::Failure(std::move(problem));
        }
      }
      return FromErrno(made_path, "cannot open the folder", error);
    }
    folder = std::move(next);
  }
  return std::unique_ptr<ExtractionFolder>(
      new PosixExtractionFolder(std::move(folder), native, !missing.empty()));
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
