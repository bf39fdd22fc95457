/*
 * Writes a Zone.Identifier stream to a scratch package, lets ReadZoneMark pick it up, applies the
 * mark to a second file and compares the bytes in that file's stream. The stream exists only where
 * the volume supports named streams, so the volume is asked first and the test is skipped
 * elsewhere.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/zone_mark.h"
#include "support/package_builder.h"
#include "support/status_matchers.h"

namespace sfx {
namespace {

using fixtures::ScratchDir;

constexpr char kZone[] = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/Setup.exe\r\n";

const wchar_t* Win(const WideString& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool KeepsStreams(const WideString& folder) {
  wchar_t root[MAX_PATH + 1];
  DWORD flags = 0;
  // The flag describes a volume, so the folder's volume root is looked up first. If either call
  // fails the answer is no, which skips the test.
  return ::GetVolumePathNameW(Win(folder), root, MAX_PATH + 1) &&
         ::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

std::string ReadStream(const WideString& path) {
  const HANDLE stream = ::CreateFileW(Win(path + u":Zone.Identifier"), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // This text cannot equal kZone, and it tells a missing stream from an empty one.
  if (stream == INVALID_HANDLE_VALUE) return "(none)";
  std::string text(4096, '\0');
  DWORD read = 0;
  ::ReadFile(stream, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
  ::CloseHandle(stream);
  text.resize(read);
  return text;
}

// The package's Zone.Identifier stream is read, and written as it is to the file marked.
TEST(ZoneMarkWin32Test, CopiesThePackagesStream) {
  ScratchDir dir;
  if (!KeepsStreams(dir.PathOf(""))) {
    GTEST_SKIP() << "the volume keeps no named streams (Wine keeps none)";
  }
  const WideString package = dir.Write("Setup.exe", "MZ");
  EXPECT_EQ(platform::ReadZoneMark(package), nullptr);  // downloaded from nowhere
  // Share mode 0 keeps other opens out, so this handle must be closed before ReadZoneMark runs.
  const HANDLE stream = ::CreateFileW(Win(package + u":Zone.Identifier"), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(stream, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(stream, kZone, sizeof kZone - 1, &written, nullptr);
  ::CloseHandle(stream);

  const auto zone = platform::ReadZoneMark(package);
  ASSERT_NE(zone, nullptr);
  const WideString installed = dir.Write("tool.exe", "program");
  EXPECT_THAT(zone->Apply(installed), IsOk());
  EXPECT_EQ(ReadStream(installed), kZone);
}

}  // namespace
}  // namespace sfx
