/*
 * Answers three questions about paths with POSIX calls: what a folder holds, whether a path would
 * land at or below a folder, and which file a path leads to. The functions share no state and need
 * no order of calls; each works on a UTF-8 copy of its path and returns a failed system call as a
 * failure status. Listing describes links themselves, while the other two follow them and rely on
 * device and inode numbers, so different spellings of one place agree.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/directory.h"
#include "platform/posix/file_support.h"

namespace sfx::platform {

namespace {

// Closing the stream also closes the descriptor given to fdopendir.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// realpath allocates its result with malloc, so delete must not release it.
struct MallocFreer {
  void operator()(char* text) const { std::free(text); }
};

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

}  // namespace

// All or nothing: a failure part way drops the entries gathered so far. They come in readdir's
// order, unsorted.
Result<std::vector<FolderEntry>> ListFolder(const WideString& folder) {
  const std::string native = WideToUtf8(folder);
  // O_DIRECTORY refuses a file; the folder itself may be reached through a link, as any path.
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(native, "cannot list the folder", errno);
  UniqueDir dir(::fdopendir(fd));
  if (!dir) {
    const int error = errno;
    const UniqueFd closer(fd);  // fdopendir takes it only on success
    return FromErrno(native, "cannot list the folder", error);
  }
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and only an error sets errno. Without
    // this reset, the ENOENT of an entry skipped below would pass for a failed read.
    errno = 0;
    const dirent* found = ::readdir(dir.get());
    if (found == nullptr) {
      if (errno != 0) return FromErrno(native, "cannot list the folder", errno);
      break;
    }
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = Utf8ToWide(name);
    // The conversion replaces invalid bytes; such a name could not be opened again.
    if (WideToUtf8(entry.name) != name) {
      return Status::Failure(native + ": the name '" + WideToUtf8(entry.name) +
                             "' is not valid UTF-8");
    }
    struct stat st;
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Removed since the folder was read: it is no longer an entry.
      if (errno == ENOENT) continue;
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, leaving the loop.
      return FromErrno(native + "/" + name, "cannot examine", errno);
    }
    entry.kind = KindOf(st.st_mode);
    entry.size = entry.kind == EntryKind::kFile ? static_cast<uint64_t>(st.st_size) : 0;
    entry.modified.seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    entry.modified.nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    // Drops the file type and keeps the set-ID and sticky bits: 0100644 becomes 0644.
    entry.permissions = static_cast<uint32_t>(st.st_mode) & 07777u;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// `path` need not exist, but its parent must. Only the parent and the folders above it are
// compared, never `path` itself.
Result<bool> LiesInFolder(const WideString& path, const WideString& folder) {
  const std::string native = WideToUtf8(path);
  const std::string native_folder = WideToUtf8(folder);
  struct stat target;
  if (::stat(native_folder.c_str(), &target) != 0) {
    return FromErrno(native_folder, "cannot examine the folder", errno);
  }
  // The folder that would hold `path`, with every link and ".." resolved: its own folders, from
  // the root down, are all there is to compare.
  const size_t slash = native.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : native.substr(0, slash);
  const std::unique_ptr<char, MallocFreer> resolved(::realpath(parent.c_str(), nullptr));
  if (!resolved) return FromErrno(native, "cannot resolve the folder it goes in", errno);
  const std::string chain = resolved.get();
  // For "/a/bc", `end` runs 1, 2, 5 and gives "/", "/a", "/a/bc"; min turns find's npos into the
  // full length for the last turn.
  for (size_t end = 1;; end = std::min(chain.find('/', end + 1), chain.size())) {
    const std::string ancestor = chain.substr(0, end);
    struct stat st;
    if (::stat(ancestor.c_str(), &st) != 0) return FromErrno(ancestor, "cannot examine", errno);
    if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) return true;
    if (end >= chain.size()) return false;
  }
}

// An empty optional means nothing is there, which includes a link whose target is gone.
Result<std::optional<IdentifiedFile>> IdentifyFile(const WideString& path) {
  const std::string native = WideToUtf8(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<IdentifiedFile>();
    return FromErrno(native, "cannot examine", errno);
  }
  return std::optional<IdentifiedFile>(IdentifiedFile{
      FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
      static_cast<uint64_t>(st.st_nlink)});
}

}  // namespace sfx::platform
