#include <windows.h>

#include <string>

#include "platform/log_file.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {
namespace {

class Win32LogFile final : public LogFile {
 public:
  Win32LogFile(UniqueHandle handle, std::string display)
      : handle_(std::move(handle)), display_(std::move(display)) {}

  Status Append(std::string_view bytes) override {
    // The handle has FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end as
    // a whole, whoever else writes to the file.
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr)) {
        return LastWin32Error(display_, "cannot write");
      }
      if (written == 0) return Status::Failure(display_ + ": cannot write: nothing was written");
      bytes.remove_prefix(written);
    }
    return Status::Ok();
  }

  bool IsSameFile(const WideString& path) const override {
    UniqueHandle other(::CreateFileW(AsWin(ToSystemPath(path)), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (other.get() == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION own{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    return ::GetFileInformationByHandle(handle_.get(), &own) &&
           ::GetFileInformationByHandle(other.get(), &theirs) &&
           own.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           own.nFileIndexHigh == theirs.nFileIndexHigh && own.nFileIndexLow == theirs.nFileIndexLow;
  }

 private:
  UniqueHandle handle_;
  std::string display_;
};

HANDLE OpenForAppending(const WideString& system_path) {
  // Readers, writers and deleters are let in: the user may watch the log while it grows, and
  // another installation may add to the same file.
  return ::CreateFileW(AsWin(system_path), FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates the folders above `system_path` (a \\?\ path) that are missing. Failures (the drive
// or the server's share, which cannot be created) are left for the open that follows.
void MakeParentFolders(const WideString& system_path) {
  for (size_t slash = system_path.find(u'\\', 4); slash != WideString::npos;
       slash = system_path.find(u'\\', slash + 1)) {
    (void)::CreateDirectoryW(AsWin(system_path.substr(0, slash)), nullptr);
  }
}

}  // namespace

Result<std::unique_ptr<LogFile>> OpenLogFile(const WideString& path) {
  const std::string display = WideToUtf8(path);
  const WideString system_path = ToSystemPath(path);
  UniqueHandle handle(OpenForAppending(system_path));
  if (handle.get() == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PATH_NOT_FOUND &&
      !IsDevicePath(system_path)) {
    MakeParentFolders(system_path);
    handle.reset(OpenForAppending(system_path));
  }
  if (handle.get() == INVALID_HANDLE_VALUE) {
    return OpenFailure(display, system_path, ::GetLastError());
  }
  return std::unique_ptr<LogFile>(new Win32LogFile(std::move(handle), display));
}

namespace {

// The moment `utc_ticks` (100-ns ticks since 1601) on the wall clock of the user's time zone, or in
// UTC when the system cannot place it in the zone; false when it cannot place it at all.
bool FromUtcTicks(const FILETIME& utc_ticks, LocalTime* time) {
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&utc_ticks, &utc)) return false;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  // The offset is what separates the two readings of the same moment.
  FILETIME local_as_file{};
  ::SystemTimeToFileTime(&local, &local_as_file);
  const auto ticks = [](const FILETIME& moment) {
    return static_cast<int64_t>((static_cast<uint64_t>(moment.dwHighDateTime) << 32) |
                                moment.dwLowDateTime);
  };
  // Both readings carry the same milliseconds; 100-ns ticks below them do not count.
  const int64_t difference = ticks(local_as_file) - (ticks(utc_ticks) / 10000 * 10000);
  *time = LocalTime();
  time->year = local.wYear;
  time->month = local.wMonth;
  time->day = local.wDay;
  time->hour = local.wHour;
  time->minute = local.wMinute;
  time->second = local.wSecond;
  time->millisecond = local.wMilliseconds;
  time->utc_offset_minutes = static_cast<int>(difference / (60 * 10000000LL));
  return true;
}

}  // namespace

LocalTime LocalTimeNow() {
  FILETIME now_utc;
  ::GetSystemTimeAsFileTime(&now_utc);
  LocalTime time;
  (void)FromUtcTicks(now_utc, &time);
  return time;
}

bool LocalTimeAt(int64_t unix_seconds, LocalTime* time) {
  // Through the system's time-zone functions rather than the C run-time's: those would add
  // their code to every program that links the platform layer.
  constexpr int64_t kTicksPerSecond = 10'000'000;
  constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  if (unix_seconds < -kSecondsFrom1601To1970 ||
      unix_seconds > INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970) {
    return false;
  }
  const auto ticks =
      static_cast<uint64_t>((unix_seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(ticks);
  utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return FromUtcTicks(utc, time);
}

}  // namespace sfx::platform
