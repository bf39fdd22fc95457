#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/win32/file_support.h"
#include "platform/zone_mark.h"

namespace sfx::platform {

namespace {

constexpr char16_t kZoneStream[] = u":Zone.Identifier";
// A zone identifier is a few lines ("[ZoneTransfer]", "ZoneId=3", the addresses it came from);
// a longer stream is not one.
constexpr DWORD kMaxZoneBytes = 64 * 1024;

// Whether the volume of `system_path` keeps named streams, where the zone lives.
bool VolumeKeepsStreams(const WideString& system_path) {
  wchar_t root[MAX_PATH + 1];
  DWORD flags = 0;
  return ::GetVolumePathNameW(AsWin(system_path), root, MAX_PATH + 1) &&
         ::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

class Win32ZoneMark final : public ZoneMark {
 public:
  explicit Win32ZoneMark(std::string text) : text_(std::move(text)) {}

  Status Apply(const WideString& path) override {
    const WideString system_path = ToSystemPath(path);
    // The files of one extraction share a volume: it is asked once.
    int keeps = keeps_streams_.load(std::memory_order_relaxed);
    if (keeps < 0) {
      keeps = VolumeKeepsStreams(system_path) ? 1 : 0;
      keeps_streams_.store(keeps, std::memory_order_relaxed);
    }
    if (keeps == 0) return Status::Ok();
    UniqueHandle stream(::CreateFileW(AsWin(system_path + kZoneStream), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (stream.get() == INVALID_HANDLE_VALUE ||
        !::WriteFile(stream.get(), text_.data(), static_cast<DWORD>(text_.size()), &written,
                     nullptr) ||
        written != text_.size()) {
      return LastWin32Error(path, "cannot give the file the package's zone");
    }
    return Status::Ok();
  }

 private:
  const std::string text_;
  std::atomic<int> keeps_streams_{-1};  // the volume of the files: -1 not asked yet
};

}  // namespace

std::unique_ptr<ZoneMark> ReadZoneMark(const WideString& path) {
  const WideString system_path = ToSystemPath(path);
  UniqueHandle stream(::CreateFileW(AsWin(system_path + kZoneStream), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // The volume is asked only then: most packages carry no zone, and a volume without streams
  // (Wine's) may still hold a plain file of the stream's name.
  if (stream.get() == INVALID_HANDLE_VALUE || !VolumeKeepsStreams(system_path)) return nullptr;
  std::string text(kMaxZoneBytes + 1, '\0');
  DWORD read = 0;
  if (!::ReadFile(stream.get(), text.data(), kMaxZoneBytes + 1, &read, nullptr) || read == 0 ||
      read > kMaxZoneBytes) {
    return nullptr;
  }
  text.resize(read);
  return std::make_unique<Win32ZoneMark>(std::move(text));
}

}  // namespace sfx::platform
