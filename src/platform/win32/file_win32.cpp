#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/win32/file_support.h"
#include "platform/win32/system_library.h"

namespace sfx::platform {

const char16_t kPathSeparator = u'\\';

bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/' || c == u':'; }

namespace {
struct LocalFreer {
  void operator()(wchar_t* text) const { ::LocalFree(text); }
};

}  // namespace

// The system's text for `error`, in UTF-8, without the line break FormatMessage appends.
std::string SystemMessage(DWORD error) {
  wchar_t* raw = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> owned(raw);
  if (length == 0 || raw == nullptr) return "system error " + std::to_string(error);
  size_t end = length;
  while (end > 0 && (raw[end - 1] == L'\r' || raw[end - 1] == L'\n' || raw[end - 1] == L' ')) --end;
  return WideToUtf8(WideStringView(reinterpret_cast<const char16_t*>(raw), end));
}

// Every system failure of the file code becomes a message through here: "path: what: reason".
Status FromWin32(std::string_view display, const char* what, DWORD error) {
  std::string text(display);
  text += ": ";
  text += what;
  text += ": ";
  text += SystemMessage(error);
  return Status::Failure(std::move(text));
}

Status LastWin32Error(std::string_view display, const char* what) {
  return FromWin32(display, what, ::GetLastError());
}

Status LastWin32Error(const WideString& path, const char* what) {
  const DWORD error = ::GetLastError();  // before anything else can change it
  return FromWin32(WideToUtf8(path), what, error);
}

Status OpenFailure(const std::string& display, const WideString& system_path, DWORD error) {
  const DWORD attributes = ::GetFileAttributesW(AsWin(system_path));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Status::Failure(display + ": is a folder, not a file");
  }
  return FromWin32(display, "cannot open", error);
}

// The form handed to the W functions: a full path with the \\?\ prefix, so that paths longer
// than MAX_PATH work. The prefix turns off the system's own normalisation, so the path is made
// full (relative parts resolved, slashes turned into backslashes) first.
WideString ToSystemPath(const WideString& path) {
  if (path.empty()) return path;
  if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return path;
  WideString full(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(AsWin(path), static_cast<DWORD>(full.size()), AsWin(full), nullptr);
    if (length == 0) return path;  // let the caller's system call report the problem
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // the needed size, terminating zero included
  }
  // Device names (NUL, CON, COM1) come back in the device namespace, which takes no prefix.
  if (IsDevicePath(full)) return full;
  if (full.rfind(u"\\\\", 0) == 0) return u"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == u':' && full[2] == u'\\') return u"\\\\?\\" + full;
  return full;
}

namespace {

// The native read that ReadFile is built on. ReadFile given an OVERLAPPED queues a completion
// record for every read, which costs a round trip to the system on some implementations (Wine);
// the native call with a position and no completion context reads and nothing more. Kept
// optional: ReadFile serves when ntdll lacks it.
struct IoStatus {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
using NtReadFileFunction = LONG(WINAPI*)(HANDLE file, HANDLE event, void* apc_routine,
                                         void* apc_context, IoStatus* io_status, void* buffer,
                                         ULONG length, LARGE_INTEGER* offset, ULONG* key);
constexpr LONG kStatusEndOfFile = static_cast<LONG>(0xC0000011);

NtReadFileFunction NativeRead() {
  static const NtReadFileFunction function = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr ? Proc<NtReadFileFunction>(ntdll, "NtReadFile") : nullptr;
  }();
  return function;
}

}  // namespace

Result<size_t> ReadAtHandle(HANDLE handle, int64_t offset, void* buffer, size_t size,
                            const std::string& name, const char* what) {
  if (offset < 0) return Result<size_t>::Failure(name + ": read at a negative position");
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    // Each read carries its own position, so reads from several threads do not disturb
    // one another.
    const uint64_t position = static_cast<uint64_t>(offset) + done;
    OVERLAPPED overlapped = {};
    overlapped.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD read = 0;
    LONG status = -1;
    if (const NtReadFileFunction native = NativeRead(); native != nullptr) {
      // The handle is synchronous: the call returns when the read is done.
      IoStatus io_status = {};
      LARGE_INTEGER native_position;
      native_position.QuadPart = static_cast<LONGLONG>(position);
      status = native(handle, nullptr, nullptr, nullptr, &io_status, out + done, chunk,
                      &native_position, nullptr);
      if (status == kStatusEndOfFile) break;
      read = static_cast<DWORD>(io_status.information);
    }
    // A failed native read is repeated through ReadFile, which words the error.
    if (status < 0 && !::ReadFile(handle, out + done, chunk, &read, &overlapped)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return FromWin32(name, what, error);
    }
    if (read == 0) break;
    done += read;
  }
  return done;
}

namespace {

class Win32RandomAccessFile final : public RandomAccessFile {
 public:
  Win32RandomAccessFile(UniqueHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    return ReadAtHandle(handle_.get(), offset, buffer, size, path_, "cannot read");
  }

  Result<int64_t> Size() const override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) {
      return LastWin32Error(path_, "cannot read its size");
    }
    return static_cast<int64_t>(size.QuadPart);
  }

 private:
  UniqueHandle handle_;
  std::string path_;
};

// The one kind of OutputFile: a handle of the temporary file, which nobody else may open.
class Win32OutputFile final : public OutputFile {
 public:
  // `final_path`, `temp_path`: the paths in ToSystemPath's form; `display`: the final path as
  // the caller named it, in UTF-8. `durable`: Finish puts the data on the disk and closes the
  // file, and Publish writes the rename through (a file from CreateOutputFile).
  Win32OutputFile(UniqueHandle handle, WideString final_path, WideString temp_path,
                  std::string display, bool replace, bool durable)
      : handle_(std::move(handle)),
        final_path_(std::move(final_path)),
        temp_path_(std::move(temp_path)),
        display_(std::move(display)),
        replace_(replace),
        durable_(durable) {}
  ~Win32OutputFile() override {
    handle_.reset();
    if (!published_) ::DeleteFileW(AsWin(temp_path_));
  }
  Win32OutputFile(const Win32OutputFile&) = delete;
  Win32OutputFile& operator=(const Win32OutputFile&) = delete;

  Status Write(const void* data, size_t size) override {
    if (!handle_) return Closed();
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), in, chunk, &written, nullptr) || written == 0) {
        return LastWin32Error(display_, "cannot write");
      }
      in += written;
      size -= written;
    }
    return Status::Ok();
  }

  // An extracted file stays open: Publish renames it through its handle, which spares the
  // system a second look-up and opening of the file, and no other program can open it
  // meanwhile.
  Status Finish(const FileTime* modified) override {
    if (!handle_) return Closed();
    if (modified != nullptr) {
      const FILETIME time = ToFileTime(*modified);
      if (!::SetFileTime(handle_.get(), nullptr, nullptr, &time)) {
        return LastWin32Error(display_, "cannot set the file's time");
      }
    }
    if (durable_ && (!::FlushFileBuffers(handle_.get()) || !::CloseHandle(handle_.release()))) {
      return LastWin32Error(display_, "cannot write");
    }
    return Status::Ok();
  }

  Status Publish() override {
    if (!Rename()) {
      return LastWin32Error(display_, replace_ ? "cannot replace" : "cannot create");
    }
    published_ = true;
    HANDLE handle = handle_.release();  // none left when the file was moved by its path
    if (handle != nullptr && !::CloseHandle(handle)) {
      return LastWin32Error(display_, "cannot write");
    }
    return Status::Ok();
  }

  const std::string& final_path() const override { return display_; }

 private:
  Status Closed() const { return Status::Failure(display_ + ": cannot write: already closed"); }

  // Gives the file its final name; without `replace_` it fails when the name is taken.
  bool Rename() {
    // A closed file, and a path the rename by handle does not take, go by path.
    if (!handle_ || final_path_.rfind(u"\\\\?\\", 0) != 0) {
      handle_.reset();
      DWORD flags = replace_ ? MOVEFILE_REPLACE_EXISTING : 0;
      if (durable_) flags |= MOVEFILE_WRITE_THROUGH;
      return ::MoveFileExW(AsWin(temp_path_), AsWin(final_path_), flags) != FALSE;
    }
    // The rename takes the system's own form of the path: \??\ in place of \\?\.
    const WideString native = u"\\??\\" + final_path_.substr(4);
    const size_t name_bytes = native.size() * sizeof(char16_t);
    // FILE_RENAME_INFO ends with the name; 8-byte words keep its handle member aligned.
    std::vector<uint64_t> buffer((sizeof(FILE_RENAME_INFO) + name_bytes + 7) / 8);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace_ ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, native.data(), name_bytes);
    return ::SetFileInformationByHandle(handle_.get(), FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size() * 8)) != FALSE;
  }

  UniqueHandle handle_;
  const WideString final_path_;
  const WideString temp_path_;
  const std::string display_;
  const bool replace_;
  const bool durable_;
  bool published_ = false;
};

// Creates the file `system_path` new, or fails when anything has that name. No sharing: until
// the file has its final name, no other program can open or delete it (another extraction that
// takes it for a leftover included). DELETE access: the file is renamed through this handle.
UniqueHandle CreateNew(const WideString& system_path) {
  return UniqueHandle(::CreateFileW(AsWin(system_path), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

Result<std::unique_ptr<RandomAccessFile>> OpenForReading(const WideString& path) {
  const std::string display = WideToUtf8(path);
  const WideString system_path = ToSystemPath(path);
  // Devices and pipes have no size, and some never end or never answer. A device name is
  // refused before it is opened (opening a pipe connects to its server); anything else that
  // turns out not to be a file on disk, once opened.
  if (IsDevicePath(system_path)) {
    return Status::Failure(display + ": is not a regular file (a device, pipe or socket)");
  }
  // Writers and deleters are allowed in: the package file is the running executable, and
  // others may hold it open.
  UniqueHandle handle(::CreateFileW(AsWin(system_path), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    return OpenFailure(display, system_path, ::GetLastError());
  }
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return Status::Failure(display + ": is not a regular file (a device, pipe or socket)");
  }
  return std::unique_ptr<RandomAccessFile>(new Win32RandomAccessFile(std::move(handle), display));
}

Result<std::optional<EntryKind>> ExamineEntry(const WideString& path) {
  const WideString system_path = ToSystemPath(path);
  if (IsDevicePath(system_path)) return std::optional<EntryKind>(EntryKind::kOther);
  // The attributes show a link as a link; Wine reports the reparse bit only here, not through
  // a handle.
  const DWORD attributes = ::GetFileAttributesW(AsWin(system_path));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return std::optional<EntryKind>();
    // Otherwise the handle may still say what it is (Wine shows a POSIX pipe this way).
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::optional<EntryKind>(EntryKind::kLink);
  }
  UniqueHandle handle(
      ::CreateFileW(AsWin(system_path), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    return LastWin32Error(path, "cannot examine");
  }
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
    return std::optional<EntryKind>(EntryKind::kOther);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.get(), &info)) {
    return LastWin32Error(path, "cannot examine");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return std::optional<EntryKind>(EntryKind::kLink);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
    return std::optional<EntryKind>(EntryKind::kOther);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::optional<EntryKind>(EntryKind::kFolder);
  return std::optional<EntryKind>(EntryKind::kFile);
}

Result<std::unique_ptr<OutputFile>> CreateOutputFile(const WideString& final_path) {
  const std::string display = WideToUtf8(final_path);
  if (Status s = CheckReplaceableFile(final_path); !s) return s;
  WideString system_path = ToSystemPath(final_path);
  // Process id and a counter make the name unique among writers; CREATE_NEW guards the rest.
  static std::atomic<unsigned> counter{0};
  const std::string process = std::to_string(::GetCurrentProcessId());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string suffix = ".tmp" + process + "-" + std::to_string(counter++);
    WideString temp = system_path + WideString(suffix.begin(), suffix.end());
    UniqueHandle handle = CreateNew(temp);
    if (handle.get() != INVALID_HANDLE_VALUE) {
      return std::unique_ptr<OutputFile>(
          new Win32OutputFile(std::move(handle), std::move(system_path), std::move(temp), display,
                              /*replace=*/true, /*durable=*/true));
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return FromWin32(display, "cannot create", error);
    }
  }
  return Status::Failure(display + ": cannot create a temporary file beside it");
}

Result<std::unique_ptr<OutputFile>> CreateExtractedFile(const WideString& final_path,
                                                        const WideString& temp_path, bool replace) {
  WideString system_temp = ToSystemPath(temp_path);
  UniqueHandle handle = CreateNew(system_temp);
  if (handle.get() == INVALID_HANDLE_VALUE) {
    return LastWin32Error(temp_path, "cannot create");
  }
  return std::unique_ptr<OutputFile>(
      new Win32OutputFile(std::move(handle), ToSystemPath(final_path), std::move(system_temp),
                          WideToUtf8(final_path), replace, /*durable=*/false));
}

FILETIME ToFileTime(FileTime time) {
  // 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
  constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
  const int64_t ticks = kUnixEpochTicks + time.seconds * 10000000LL + time.nanoseconds / 100;
  const uint64_t value = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(value);
  result.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return result;
}

}  // namespace sfx::platform
