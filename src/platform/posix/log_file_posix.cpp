#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/log_file.h"
#include "platform/posix/file_support.h"

namespace sfx::platform {
namespace {

class PosixLogFile final : public LogFile {
 public:
  PosixLogFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  Status Append(std::string_view bytes) override {
    // O_APPEND: every write lands at the end as a whole, whoever else writes to the file. A
    // regular file takes a line in one write; the loop is for pipes and terminals.
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return FromErrno(path_, "cannot write", errno);
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return Status::Ok();
  }

  bool IsSameFile(const WideString& path) const override {
    struct stat own;
    struct stat other;
    return ::fstat(fd_.get(), &own) == 0 && ::stat(WideToUtf8(path).c_str(), &other) == 0 &&
           own.st_dev == other.st_dev && own.st_ino == other.st_ino;
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

int OpenForAppending(const std::string& path) {
  // Without O_NONBLOCK, opening a pipe that nobody reads would wait for a reader forever.
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                0666);
}

// Creates the folders above `path` that are missing. Failures are left for the open that
// follows to report.
void MakeParentFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    (void)::mkdir(path.substr(0, slash).c_str(), 0777);
  }
}

}  // namespace

Result<std::unique_ptr<LogFile>> OpenLogFile(const WideString& path) {
  const std::string native = WideToUtf8(path);
  int fd = OpenForAppending(native);
  if (fd < 0 && errno == ENOENT) {
    MakeParentFolders(native);
    fd = OpenForAppending(native);
  }
  if (fd < 0) {
    if (errno == ENXIO) return Status::Failure(native + ": is a pipe that nothing reads");
    return FromErrno(native, "cannot open", errno);
  }
  // Writes wait again, as for any file: a terminal or a pipe that is slow to read holds up the
  // installation rather than losing lines.
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<LogFile>(new PosixLogFile(UniqueFd(fd), native));
}

LocalTime LocalTimeNow() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  const time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &local);
  LocalTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  time.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  return time;
}

bool LocalTimeAt(int64_t unix_seconds, LocalTime* time) {
  const time_t seconds = static_cast<time_t>(unix_seconds);
  struct tm parts;
  if (::localtime_r(&seconds, &parts) == nullptr && ::gmtime_r(&seconds, &parts) == nullptr) {
    return false;
  }
  *time = LocalTime();
  time->year = parts.tm_year + 1900;
  time->month = parts.tm_mon + 1;
  time->day = parts.tm_mday;
  time->hour = parts.tm_hour;
  time->minute = parts.tm_min;
  time->second = parts.tm_sec;
  time->utc_offset_minutes = static_cast<int>(parts.tm_gmtoff / 60);
  return true;
}

}  // namespace sfx::platform
