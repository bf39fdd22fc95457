// The running program and the shell, one implementation per system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace sfx::platform {

// Full path of the running executable; empty when the system cannot tell.
WideString ExePath();

// `path` made absolute against the current folder (GetFullPathNameW on Windows); `path` itself
// when it already is absolute or the system cannot tell.
WideString AbsolutePath(const WideString& path);

// The bytes of a resource of the program's own executable, or nothing when it has no such
// resource (always nothing on POSIX, which has no resources). `type` is a numeric resource type
// (10 is RCDATA) and `name` a resource name.
std::optional<std::string> LoadResourceBytes(int type, std::u16string_view name);

// True when `path` names an existing file (not a folder).
bool FileExists(const WideString& path);

// Asks the shell to open `target` (a file, folder or address): ShellExecuteW "open" on Windows,
// xdg-open started without a shell on POSIX. Does not wait and does not report the outcome. An
// empty target does nothing.
void ShellOpen(const WideString& target);

// The system's id of this process.
uint32_t CurrentProcessId();
// Whether a process with the id `id` runs (POSIX: exists, even where it may not be signalled).
// False when the system says there is none or it has ended.
bool ProcessIsRunning(uint32_t id);

// 64 bits from the system's random generator (rand_s on Windows, std::random_device on POSIX),
// for seeding: names that other processes must not guess alike, hash keys that input must not
// predict.
uint64_t RandomBits();

}  // namespace sfx::platform
